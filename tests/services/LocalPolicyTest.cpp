/*
 * Checks the local policy: which features, storage locations and master passwords it permits, how
 * it words a denial, and how it is saved, loaded and replaced. Some tests build their own
 * TPolicyContainer, others change the one behind LocalPolicy(), which free functions such as
 * IsFileLocationAllowed consult. A denial made through CheckFeature goes to a presenter and then
 * raises EAbort, while CheckPassword called directly throws EFLBadRequest with the text. The
 * fixture records what the presenter gets, and its TearDown resets both the presenter and the
 * global policy, so that each test starts from an inactive one.
 */
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "services/_langman.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"

#include "QtPrint.h"
#include "tests/support/LanguageChecks.h"
#include "tests/support/PumpEvents.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

namespace {

// A database's master-password history as the policy sees it.
class FakeHistory : public IMasterPasswordHistory {
public:
    struct Item {
        QString Hash;
        TDateTime Created;
    };
    std::vector<Item> Items;
    // Entries must be added oldest first, because GetPassAge takes the last one as the current
    // password.
    void Add(const QString& password, TDateTime created) { Items.push_back({GetHash(password), created}); }
    int Count() const override { return int(Items.size()); }
    QString GetHash(const QString& password) const override
    {
        return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toHex());
    }
    // Ignores case because the hash is hexadecimal text, in which "ab" and "AB" mean the same
    // bytes.
    bool ContainsHash(const QString& hash) const override
    {
        for (const Item& i : Items)
            if (i.Hash.compare(hash, Qt::CaseInsensitive) == 0) return true;
        return false;
    }
    // Returns the date of the newest entry, not a length of time. With no entries it is 0, day
    // zero of TDateTime, which makes the password look extremely old.
    TDateTime GetPassAge() const override { return Items.empty() ? 0 : Items.back().Created; }
};

class PolicyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Takes the place of the dialog, which would otherwise wait for a user. The lambda holds
        // the fixture's address, so TearDown has to remove it.
        SetPolicyDenialPresenter([this](const QString& title, const QString& text) {
            shownTitle = title;
            shown = text;
        });
    }
    void TearDown() override
    {
        SetPolicyDenialPresenter(nullptr);
        // The global policy lives on between tests. Assigning a fresh container brings back the
        // initial, inactive state.
        LocalPolicy().Assign(TPolicyContainer());
    }
    // The denial text, "" when allowed.
    QString Check(TPolicyContainer& p, uint32_t feature, const TPolicyCheckArgs& args = {})
    {
        // Text left from an earlier denial would make a feature that is now allowed look as if it
        // had shown a message.
        shown.clear();
        try {
            p.CheckFeature(feature, args);
            EXPECT_TRUE(shown.isEmpty());
            return QString();
        } catch (const EAbort&) {
            EXPECT_EQ(shownTitle, "Ferrolock Keep - Local Policy");
            // An empty result means "allowed", so an abort that showed nothing needs a text of its
            // own to be told apart. Exceptions other than EAbort are not caught and fail the test.
            return shown.isEmpty() ? QStringLiteral("(aborted without text)") : shown;
        }
    }
    QString shown, shownTitle;
};

TEST_F(PolicyTest, FeaturesOfTheInitialActivePolicy)
{
    // A policy that has just been switched on denies nearly everything in the table.
    // Auto-complete, copying to the clipboard, the server location and an identifier it does not
    // know still pass.
    TPolicyContainer p;
    p.Active = true;
    const QString off = "This feature is disabled.";
    const QString loc = "This storage location is disabled.";
    const struct {
        uint32_t feature;
        QString denial;
    } cases[] = {
        {pfExternalEncrypt, off},  {pfExternalDecrypt, off}, {pfExternalErase, off},    {pfAutoComplete, ""},
        {pfExport, off},           {pfPrint, off},           {pfSynchronize, off},      {pfCopyToClipboard, ""},
        {pfInstallUSB, off},       {pfReadTOTPSecrets, off}, {pfLocationLocal, loc},    {pfLocationInternet, loc},
        {pfLocationServer, ""},    {pfLocationUSB, loc},     {pfLocationDropbox, loc},  {pfLocationGDrive, loc},
        {pfLocationOneDrive, loc}, {pfLocationBox, loc},     {pfLocationHiDrive, loc},  {pfLocationOneDrive4B, loc},
        {0x12345, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Check(p, c.feature), c.denial) << std::hex << c.feature;

    // Each flag opens its own identifier.
    p.ActionPolicy->ExportEnabled = true;
    p.ActionPolicy->ReadTOTPSecrets = true;
    p.AllowedLocations->local = true;
    // The two OneDrive flags are separate for CheckFeature: opening OneDrive4B leaves
    // pfLocationOneDrive closed, as the check below shows.
    p.AllowedLocations->OneDrive4B = true;
    EXPECT_EQ(Check(p, pfExport), "");
    EXPECT_EQ(Check(p, pfReadTOTPSecrets), "");
    EXPECT_EQ(Check(p, pfLocationLocal), "");
    EXPECT_EQ(Check(p, pfLocationOneDrive4B), "");
    EXPECT_EQ(Check(p, pfLocationOneDrive), loc);
    EXPECT_EQ(Check(p, pfPrint), off);

    // Inactive: every location and action, also an undefined identifier, passes without a word;
    // the master-password rules still hold.
    p.Active = false;
    for (const auto& c : cases) EXPECT_EQ(Check(p, c.feature), "");
    // The null pointer stands for "no database", which leaves out the history rule and keeps those
    // on length and groups.
    EXPECT_TRUE(Check(p, pfMasterPassword, {"a", nullptr}).contains("- it contains at least 8 characters;"));
    EXPECT_EQ(Check(p, pfMasterPassword, {"Tr0ub4dor&3x", nullptr}), "");
    FakeHistory young;
    // TDateTime counts in days, so 0.25 is six hours.
    young.Add("Tr0ub4dor&3x", fl::Now() - 0.25);
    EXPECT_TRUE(Check(p, pfMasterPassword, {"Tr0ub4dor&3x", &young}).contains("recently used master password"));
    // With the initial minimum age of one day, 1 - 0.25 = 0.75 days are left, which rounds to 1.
    EXPECT_EQ(Check(p, pfMasterPasswordMinAge, {{}, &young}),
              "You will be able to change the authentication settings in 1 day.");
    EXPECT_EQ(Check(p, pfMasterPasswordMaxAge, {{}, &young}), "");
}

TEST_F(PolicyTest, PasswordRules)
{
    const QString head = "The password you entered does not comply with the Master Password Policy. Please choose "
                         "another password that meets the following criteria:\r\n";
    const QString groups = "  - Lowercase letters (a-z)\r\n  - UPPERCASE letters (A-Z)\r\n  - Numerals (0-9)\r\n"
                           "  - Special symbols (&, !, #, ...)";
    struct Case {
        const char* password;
        // A sum of bits: 1 lowercase, 2 uppercase, 4 numerals, 8 special symbols. So 15 selects
        // all four groups, 3 both kinds of letters and 12 numerals with symbols.
        int selected;
        // True asks for minGroups of the selected groups, false for every one of them.
        bool atLeast;
        QString lines; // "" when it passes
        int minGroups = 3;
    };
    // For example "abcdef!!" with 7 and at least 2: the rule names lowercase, uppercase and
    // numerals, and the password has only the first of these. The symbols are not selected and do
    // not count, so 1 is below 2 and it is refused. "abcdef1!" adds a numeral, reaches 2 and
    // passes. "aB1" has three groups but fails on its length alone.
    const Case cases[] = {
        {"abcdefgh", 15, true, "- it includes characters from at least 3 of the following 4 groups:\r\n" + groups},
        {"abcDEF12", 15, true, ""},
        {"aB1", 15, true, "- it contains at least 8 characters;"},
        {"ab cd\u00e9fg", 15, true, "- it includes characters from at least 3 of the following 4 groups:\r\n" + groups},
        // Only the selected groups count: groups the rule does not name never stand in for them.
        {"12345!!!", 3, false,
         "- it includes characters from each of the following 2 groups:\r\n  - Lowercase letters (a-z)\r\n"
         "  - UPPERCASE letters (A-Z)"},
        {"abcdefgh", 4, false, "- it includes characters from the following group:\r\n  - Numerals (0-9)"},
        {"abcdefgh", 4, true, "- it includes characters from the following group:\r\n  - Numerals (0-9)", 1},
        {"abcdefg1", 4, false, ""},
        {"ABCDEF!!", 12, false,
         "- it includes characters from each of the following 2 groups:\r\n  - Numerals (0-9)\r\n"
         "  - Special symbols (&, !, #, ...)"},
        {"ABCDEF1!", 12, false, ""},
        {"abcdef!!", 7, true,
         "- it includes characters from at least 2 of the following 3 groups:\r\n  - Lowercase letters (a-z)\r\n"
         "  - UPPERCASE letters (A-Z)\r\n  - Numerals (0-9)",
         2},
        {"abcdef1!", 7, true, "", 2},
        // Three groups asked of two selected: both selected ones are enough, and the text asks
        // for both, never "at least 3 of the following 2".
        {"abcdEFGH", 3, true, ""},
        {"abcdefgh", 3, true,
         "- it includes characters from each of the following 2 groups:\r\n  - Lowercase letters (a-z)\r\n"
         "  - UPPERCASE letters (A-Z)"},
        {"12345678", 3, false,
         "- it includes characters from each of the following 2 groups:\r\n  - Lowercase letters (a-z)\r\n"
         "  - UPPERCASE letters (A-Z)"},
        {"abc", 3, false,
         "- it contains at least 8 characters;\r\n- it includes characters from each of the following 2 groups:\r\n"
         "  - Lowercase letters (a-z)\r\n  - UPPERCASE letters (A-Z)"},
    };
    for (const Case& c : cases) {
        TPolicyContainer p;
        p.MasterPassword->SelectedGroups = uint32_t(c.selected);
        p.MasterPassword->IncludeAtLeast = c.atLeast;
        p.MasterPassword->MinGroups = c.minGroups;
        try {
            p.CheckPassword(QString::fromUtf8(c.password));
            // Reached only when nothing was thrown, so a row that expects a denial text fails
            // here.
            EXPECT_EQ(c.lines, "") << c.password;
        } catch (const EFLBadRequest& e) {
            EXPECT_EQ(e.Message(), head + c.lines) << c.password;
        }
    }

    // History: a present hash is refused even with History 1 and an old item; without a
    // database the rule is skipped; History 0 switches it off.
    FakeHistory h;
    // Added in order of age, so this is the older of the two and not the most recent password.
    h.Add("Old-Pass-123", 100.0);
    h.Add("Newer-Pass-9", 200.0);
    TPolicyContainer p;
    p.MasterPassword->History = 1;
    EXPECT_THROW(p.CheckPassword("Old-Pass-123", &h), EFLBadRequest);
    // The line above has already shown that this call throws, so only the wording is left to
    // check: History 1 gives the singular form without a number.
    try {
        p.CheckPassword("Old-Pass-123", &h);
    } catch (const EFLBadRequest& e) {
        EXPECT_EQ(e.Message(), head + "- it must not be identical to the most recently used master password;");
    }
    p.MasterPassword->History = 3;
    try {
        p.CheckPassword("Old-Pass-123", &h);
        // No earlier check shows that History 3 throws, so a password that passes has to be
        // reported here.
        ADD_FAILURE() << "a password of the history passed";
    } catch (const EFLBadRequest& e) {
        EXPECT_EQ(e.Message(), head + "- it must not be identical to any of the 3 most recently used master passwords;");
    }
    p.MasterPassword->History = 1;
    EXPECT_NO_THROW(p.CheckPassword("Old-Pass-123"));
    EXPECT_NO_THROW(p.CheckPassword("Brand-New-77", &h));
    p.MasterPassword->History = 0;
    EXPECT_NO_THROW(p.CheckPassword("Old-Pass-123", &h));

    // Through CheckFeature the message is shown and the operation aborted.
    p.Active = true;
    // CheckFeature turns the EFLBadRequest of CheckPassword into a shown message and an EAbort.
    // The start of the text is enough here, since the table above compares it in full.
    EXPECT_EQ(Check(p, pfMasterPassword, {"short", nullptr}).left(20), head.left(20));
    EXPECT_EQ(Check(p, pfMasterPassword, {"Long-enough-1", nullptr}), "");
}

TEST_F(PolicyTest, PasswordAgeRules)
{
    TPolicyContainer p;
    p.Active = true;
    const TDateTime now = fl::Now();
    FakeHistory h;
    h.Add("pw", now - 0.25); // six hours ago
    EXPECT_EQ(Check(p, pfMasterPasswordMinAge, {"", &h}),
              "You will be able to change the authentication settings in 1 day.");
    EXPECT_EQ(Check(p, pfMasterPasswordMaxAge, {"", &h}), "");

    FakeHistory old;
    old.Add("pw", now - 61);
    EXPECT_EQ(Check(p, pfMasterPasswordMaxAge, {"", &old}),
              "Your master password has expired. Please change the master password in the next dialog box.");
    EXPECT_EQ(Check(p, pfMasterPasswordMinAge, {"", &old}), "");
    // A maximum age of 0 switches the expiry off, so the same 61-day-old password is accepted.
    p.MasterPassword->MaxAge = 0;
    EXPECT_EQ(Check(p, pfMasterPasswordMaxAge, {"", &old}), "");

    // Days left round half to even: 2.5 → 2.
    p.MasterPassword->MinAge = 3;
    FakeHistory half;
    half.Add("pw", now - 0.5);
    EXPECT_EQ(Check(p, pfMasterPasswordMinAge, {"", &half}),
              "You will be able to change the authentication settings in 2 days.");

    // No history: the password dates from day 0, expired for any maximum age and never too young;
    // a history entry of today passes the same rule.
    p.MasterPassword->MaxAge = 30;
    // GetPassAge gives 0 here. Day zero lies far more than 30 days back, and also far beyond the
    // minimum age, so one rule denies and the other passes.
    FakeHistory none;
    EXPECT_EQ(Check(p, pfMasterPasswordMaxAge, {"", &none}),
              "Your master password has expired. Please change the master password in the next dialog box.");
    EXPECT_EQ(Check(p, pfMasterPasswordMinAge, {"", &none}), "");
    FakeHistory today;
    today.Add("pw", now);
    EXPECT_EQ(Check(p, pfMasterPasswordMaxAge, {"", &today}), "");
}

// The minimum-age denial as the user sees it, in every language: its title on one line and its
// sentence whole, the count beside its unit ("1 Tag", not "1" above "Tag"); German and French
// kept as pictures.
TEST_F(PolicyTest, TheMinimumAgeDenialIsWideEnoughForItsTitleAndSentence)
{
    // Removes the recorder set by SetUp, so that the real dialog is built and can be measured.
    SetPolicyDenialPresenter(nullptr);
    // The data module gives the policy its texts in the chosen language, as in the program.
    const TdmStorage storage;
    TPolicyContainer p;
    p.Active = true;
    FakeHistory h;
    h.Add("pw", fl::Now() - 0.25);
    for (const int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(fl::test::kLanguageNames[language]);
        const fl::test::TLanguageScope scope(language);
        QStringList faults;
        bool seen = false;
        // Queued before the call because CheckFeature blocks in the modal dialog. The lambda runs
        // from the dialog's own event loop, at a moment when the dialog is the active modal
        // widget.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_TRUE(box);
            // An ASSERT inside the lambda leaves only the lambda. This flag lets the test body see
            // that the dialog was really found.
            seen = true;
            auto* title = box->findChild<QLabel*>(QStringLiteral("Title"));
            auto* text = box->findChild<QLabel*>(QStringLiteral("Text"));
            ASSERT_TRUE(title && text);
            // One line: the label's height for its width is that of one line.
            auto oneLine = [](QLabel* label) {
                // Both halves are needed: the height shows that the text does not take a second
                // line, the width that the single line is not cut off.
                return label->heightForWidth(label->width()) < 2 * label->fontMetrics().lineSpacing() &&
                       label->width() >= label->fontMetrics().horizontalAdvance(label->text());
            };
            // The layout may need several rounds of events to settle, so the labels are given up
            // to ten seconds before they are judged.
            PumpUntil([&] { return box->isVisible() && oneLine(title) && oneLine(text); }, 10000);
            // Faults are collected rather than asserted, so that the pictures are still taken and
            // the button below is still clicked.
            if (!oneLine(title)) faults << QStringLiteral("the title wraps: ") + title->text();
            if (!oneLine(text)) faults << QStringLiteral("the text wraps: ") + text->text();
            if (language == langGerman || language == langFrench) {
                const QString folder = QStringLiteral(FL_TEST_BINARY_DIR) + QStringLiteral("/screenshots");
                QDir().mkpath(folder);
                box->grab().save(folder + (language == langGerman ? QStringLiteral("/min-age-de.png")
                                                                  : QStringLiteral("/min-age-fr.png")));
            }
            // Closes the dialog. Until then CheckFeature does not return, and with it the whole
            // test stands still.
            if (auto* ok = box->findChild<QPushButton*>()) ok->click();
        });
        EXPECT_THROW(p.CheckFeature(pfMasterPasswordMinAge, {"", &h}), EAbort);
        EXPECT_TRUE(seen);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("; ")).toStdString();
    }
}

TEST_F(PolicyTest, TokenAndHistoryRoundTrip)
{
    TPolicyContainer p;
    // A container without a token accepts an empty one. Once a token is set, the comparison is
    // exact and upper and lower case differ.
    EXPECT_TRUE(p.CheckToken(""));
    p.Token = "S-1-22-1-1000";
    EXPECT_TRUE(p.CheckToken("S-1-22-1-1000"));
    EXPECT_FALSE(p.CheckToken("s-1-22-1-1000"));

    QTemporaryDir dir;
    const QString file = dir.path() + "/p.localpolicy";
    p.MasterPassword->History = 24;
    p.OptionsPolicy->UseAddOnPassword = 1;
    p.OptionsPolicy->DefDomain = "corp";
    // 45000.25 has an exact binary form, so the value read back can be compared with ==.
    p.TimeStamp = 45000.25;
    p.SaveToFile(file);
    TPolicyContainer r;
    ASSERT_TRUE(r.LoadFromFile(file));
    EXPECT_EQ(r.MasterPassword->History, 24);
    EXPECT_EQ(r.OptionsPolicy->UseAddOnPassword, 0); // never written
    EXPECT_EQ(r.OptionsPolicy->DefDomain, "corp");
    EXPECT_EQ(r.TimeStamp, 45000.25);
    EXPECT_EQ(r.Token, "S-1-22-1-1000");

    p.MasterPassword->History = 12;
    // History 12 is left out of the XML altogether, while the 24 above was written and came back
    // from the file.
    EXPECT_FALSE(p.BuildXml().contains("History"));
    r.MasterPassword->History = 30;
    r.ApplyXml(p.BuildXml());
    EXPECT_EQ(r.MasterPassword->History, 30); // an omitted element never resets a property

    TPolicyContainer copy;
    copy.Assign(r);
    // Comparing the XML covers the properties that BuildXml writes. A property it leaves out would
    // not show up as a difference here.
    EXPECT_EQ(copy.BuildXml(), r.BuildXml());
}

TEST_F(PolicyTest, AllowedLocationsPerKindAndId)
{
    // A reference to the global container, because the two functions tested here take no policy of
    // their own.
    TPolicyContainer& p = LocalPolicy();
    p.Active = false;
    for (int l = flLocal; l <= flHiDrive; ++l) EXPECT_TRUE(IsFileLocationAllowed(TFileLocation(l)));
    for (uint32_t id : {273u, 274u, 276u, 277u, 278u, 279u, 280u, 281u, 282u, 999u}) EXPECT_TRUE(IsLocationIdAllowed(id));

    p.Active = true;
    TAllowedLocations& a = *p.AllowedLocations;
    const struct {
        bool* flag;
        TFileLocation kind;
        uint32_t id;
    } cases[] = {
        {&a.local, flLocal, 273},      {&a.USB, flUSB, 0},           {&a.Internet, flInternet, 276},
        {&a.Dropbox, flDropbox, 277},  {&a.GDrive, flGoogleDrive, 278}, {&a.OneDrive, flOneDrive, 279},
        {&a.Box, flBoxNet, 280},       {&a.HiDrive, flHiDrive, 281},
    };
    // Each row opens one flag and closes it again, so every row starts with all the others denied
    // and no flag can pass for its neighbour.
    for (const auto& c : cases) {
        EXPECT_FALSE(IsFileLocationAllowed(c.kind)) << int(c.kind);
        if (c.id) {
            EXPECT_FALSE(IsLocationIdAllowed(c.id)) << c.id;
        }
        *c.flag = true;
        EXPECT_TRUE(IsFileLocationAllowed(c.kind)) << int(c.kind);
        if (c.id) {
            EXPECT_TRUE(IsLocationIdAllowed(c.id)) << c.id;
        }
        *c.flag = false;
    }
    // OneDrive for Business: its own id, and the shared kind.
    EXPECT_FALSE(IsLocationIdAllowed(282));
    // With OneDrive still false, this flag alone opens the shared kind flOneDrive, since a kind
    // cannot tell the two apart. The ids can: 282 opens and 279 stays closed.
    a.OneDrive4B = true;
    EXPECT_TRUE(IsLocationIdAllowed(282));
    EXPECT_FALSE(IsLocationIdAllowed(279));
    EXPECT_TRUE(IsFileLocationAllowed(flOneDrive));
    // The server and unknown values are not guarded here.
    a.FLServer = false;
    EXPECT_TRUE(IsFileLocationAllowed(flFRDServer));
    EXPECT_TRUE(IsLocationIdAllowed(274));
    EXPECT_TRUE(IsLocationIdAllowed(513));
}

TEST_F(PolicyTest, PolicyFromTheServerReplacesTheGlobalOne)
{
    TPolicyContainer sent;
    sent.Active = true;
    sent.Token = "S-1-5-21-1-2-3-1104";
    sent.AllowedLocations->local = true;
    sent.MasterPassword->MinLength = 12;
    QBuffer data;
    data.open(QIODevice::WriteOnly);
    // Writes the policy into a byte buffer, the form in which ReplaceLocalPolicy takes it.
    sent.SaveToStream(data);

    EXPECT_FALSE(LocalPolicy().Active);
    ReplaceLocalPolicy(data.data());
    EXPECT_TRUE(LocalPolicy().Active);
    EXPECT_EQ(LocalPolicy().Token, "S-1-5-21-1-2-3-1104");
    EXPECT_EQ(LocalPolicy().MasterPassword->MinLength, 12);
    // The flags travel with the rest: the one location opened in the sent policy is allowed and
    // the others stay denied.
    EXPECT_TRUE(IsFileLocationAllowed(flLocal));
    EXPECT_FALSE(IsFileLocationAllowed(flDropbox));

    // Cut to 60 bytes the data cannot be read. The call must throw and leave the policy in force
    // untouched, which the MinLength of 12 shows.
    EXPECT_ANY_THROW(ReplaceLocalPolicy(data.data().left(60)));
    EXPECT_EQ(LocalPolicy().MasterPassword->MinLength, 12);
}

TEST_F(PolicyTest, OptionsCodeReadsTheForcedOptions)
{
    TPolicyContainer& p = LocalPolicy();
    // Taken before the policy is switched on. It has to follow later changes to the global policy,
    // as the second Active() check shows.
    const IOptionsPolicy& o = LocalOptionsPolicy();
    EXPECT_FALSE(o.Active());
    p.Active = true;
    p.OptionsPolicy->StoreMRU = 2;
    p.OptionsPolicy->ClipDel = 15;
    p.OptionsPolicy->DefDomain = "CORP";
    EXPECT_TRUE(o.Active());
    // A copy of the values at this moment, so the policy must be filled in before this line.
    const TOptionsPolicyValues v = o.OptionsPolicy();
    EXPECT_EQ(v.StoreMRU, 2);
    EXPECT_EQ(v.ClipDel, 15);
    EXPECT_EQ(v.CloseIdle, 300); // the initial values of an active policy are forced too
    EXPECT_EQ(v.Expiration, -1);
    EXPECT_EQ(v.DefDomain, "CORP");
}

TEST_F(PolicyTest, PolicyFileAtStart)
{
    QTemporaryDir dir;
    const QString token = "S-1-22-1-4242";

    // No policy file: no policy.
    LoadLocalPolicy(dir.path(), token);
    EXPECT_FALSE(LocalPolicy().Active);
    EXPECT_TRUE(IsFileLocationAllowed(flLocal));

    // A policy written for this user is taken as it is.
    TPolicyContainer& g = LocalPolicy();
    g.Active = true;
    g.Token = token;
    g.AllowedLocations->local = true;
    g.ActionPolicy->PrintEnabled = true;
    SaveLocalPolicy(dir.path());
    const QString file = LocalPolicyFileName(dir.path());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.path() + "/Data").constData(), &st), 0);
    // Only the owner may enter the folder, and only the owner may read or write the file. The mask
    // 0777 drops the bits for the file type.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Back to the initial state, so that the values checked next can only come from the file.
    g.Assign(TPolicyContainer());
    LoadLocalPolicy(dir.path(), token);
    EXPECT_TRUE(g.Active);
    EXPECT_TRUE(g.AllowedLocations->local);
    EXPECT_TRUE(g.ActionPolicy->PrintEnabled);

    // Another user's file: active, local databases forbidden, and the user's own master-password
    // rules give way to the initial ones.
    g.Assign(TPolicyContainer());
    // Deliberately different from the initial 8 and 1, so that the checks below can tell a reset
    // from rules that were simply left alone.
    g.MasterPassword->MinLength = 20;
    g.MasterPassword->MinAge = 0;
    // The file is intact and only the token differs from the one it was written for. That is
    // enough to deny printing, although the file allows it.
    LoadLocalPolicy(dir.path(), "S-1-22-1-9999");
    EXPECT_TRUE(g.Active);
    EXPECT_FALSE(IsFileLocationAllowed(flLocal));
    EXPECT_FALSE(g.ActionPolicy->PrintEnabled);
    EXPECT_EQ(g.MasterPassword->MinLength, 8);
    EXPECT_EQ(g.MasterPassword->MinAge, 1);

    // A file that does not load: the same.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a policy");
    f.close();
    g.Assign(TPolicyContainer());
    // Opened on purpose: if the failed load left the policy as it was, the local location would
    // still be allowed below.
    g.AllowedLocations->local = true;
    int told = 0;
    // Answers the message in place of a user and counts it. The comma expression raises the
    // counter and then returns mrOk as the dialog's result.
    TTaskDialog::SetPresenter([&](TTaskDialog&) { return ++told, int(mrOk); });
    LoadLocalPolicy(dir.path(), token);
    // The presenter refers to the local counter and must be removed before the test ends.
    TTaskDialog::SetPresenter(nullptr);
    EXPECT_TRUE(g.Active);
    EXPECT_FALSE(IsFileLocationAllowed(flLocal));
    // The user is told exactly once that the file could not be loaded.
    EXPECT_EQ(told, 1);
}

} // namespace
