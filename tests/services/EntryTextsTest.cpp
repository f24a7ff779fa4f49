// Entry display texts, image indexes and value conversions.
#include "model/flPassFile.h"
#include "platform/flRandom.h"
#include "services/_langman.h"
#include "services/flGlobalTexts.h"
#include "services/flUtilities.h"
#include "ModuleFolders.h"
#include "QtPrint.h"
#include "tests/support/LocaleProbe.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

namespace {

// Every test gets its own fixture object, so captions, folders and the module are set up anew each
// time and no test depends on what another one left behind.
class EntryTexts : public ::testing::Test {
protected:
    // The folders are redirected before the module is built, so a module that looks at the program
    // folders while it is constructed already finds the temporary ones. A fatal failure here makes
    // gtest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        UseTemporaryProgramFolders(dir);
        module = std::make_unique<TdmStorage>();
        // Fixed texts for the three captions compared below, so those comparisons do not depend on
        // which language is active.
        EditGlobalTexts().strSPassword = "Password";
        EditGlobalTexts().strSGroup = "Folder";
        EditGlobalTexts().strSMyPasswords = "My Passwords";
    }
    // Declared before module on purpose: members are destroyed in reverse order, so the module
    // goes first and the directory is removed only after it.
    QTemporaryDir dir;
    std::unique_ptr<TdmStorage> module;
};

TEST_F(EntryTexts, KindNamesAndImages)
{
    // The last row casts a bare number to TInfoClass to reach the fallback, which is the name
    // "Other" with image 0. Image 0 is therefore not unique: password and custom entries share it.
    struct Row {
        TInfoClass Kind;
        const char* Name;
        int Image;
    } rows[] = {
        {icPassword, "Password", 0},        {icCreditCard, "Credit Card", 126}, {icLicense, "Software License", 128},
        {icIdentity, "Identity", 129},      {icInformation, "Information", 131}, {icECCard, "Banking", 127},
        {icEncryptedFile, "Encrypted File", 132}, {icDocument, "Document", 133},
        {icRDP, "Remote Desktop Connection", 123}, {icPuTTy, "PuTTY", 125}, {icTeamViewer, "TeamViewer", 124},
        {icCertificate, "Certificate", 130}, {icCustom, "Custom", 0},       {icPasskey, "Passkey", 134},
        {TInfoClass(40), "Other", 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(InfoClassToStr(r.Kind), QString(r.Name)) << r.Kind;
        EXPECT_EQ(InfoClassToImageIndex(r.Kind), r.Image) << r.Kind;
    }
    // With a template as second argument, the kind's own name gives way to the template's ID:
    // icCustom alone reads "Custom", here it reads "Wi-Fi".
    TPassFile db;
    TInfo2Item* templ = db.InfoTemplates().AddEntry(icCustom);
    templ->SetID("Wi-Fi");
    EXPECT_EQ(InfoClassToStr(icCustom, templ), QString("Wi-Fi"));
    TInfo2Item* folder = db.Passwords().Add();
    folder->SetIsGroup(true);
    EXPECT_EQ(EntryTypeCaption(*folder), QString("Folder"));
    EXPECT_EQ(GetRootFolderName(), QString("My Passwords"));

    // Both ends of the range read "Always": 0 and 5 give the same text, and only 1 to 4 have a
    // text of their own.
    const char* freq[] = {"Always", "Rarely", "Occasionally", "Frequently", "Often", "Always"};
    for (int i = 0; i <= 5; ++i)
        EXPECT_EQ(UsageFrequencyToStr(i), QString(freq[i]));
    // The issuer is kept as text that holds a number. Text that is not a number, such as "abc",
    // must end in "Other" like the index 7 does, not in an exception.
    struct Card {
        const char* Index;
        const char* Name;
    } cards[] = {{"0", "MasterCard"}, {"2", "VISA"}, {"5", "Diners Club"}, {"7", "Other"}, {"abc", "Other"}, {"", "Other"}};
    for (const Card& c : cards)
        EXPECT_EQ(CreditCardIssuerName(c.Index), QString(c.Name)) << c.Index;
    // ftText and ftEmail both map to kind 1, so the mapping cannot be turned round to get the
    // field type back.
    struct Detail {
        TFieldType Type;
        int Kind;
    } details[] = {{ftPassword, 2}, {ftMemo, 7}, {ftDate, 5}, {ftURL, 3}, {ftIBAN, 17}, {ftCardNumber, 16},
                   {ftProtected, 21}, {ftText, 1}, {ftEmail, 1}};
    for (const Detail& d : details)
        EXPECT_EQ(FieldTypeToDetailKind(d.Type), d.Kind);
}

TEST_F(EntryTexts, EntryAndDatabaseImageIndexes)
{
    TPassFile db;
    // The order of the two items matters: the visible one gets custom index 0 and the hidden one
    // index 1, which the rows below refer to.
    db.IconItems().Add()->Name = "shown";
    db.IconItems().Add()->Hidden = true;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    TInfo2Item* folder = db.Passwords().Add();
    folder->SetIsGroup(true);
    // Custom icons are numbered after the built-in ones, starting at 135: custom 0 gives 135 and
    // custom 5 gives 140, although only two items exist. The hidden custom 1 falls back to the
    // item's default, 0 for the password entry and 3 for the folder. Without the custom flag, 42
    // is taken as it is, while -1 and 137 lead to the default.
    struct Row {
        TInfo2Item* Item;
        int Index;
        bool Custom;
        int Expected;
    } rows[] = {
        {entry, -1, false, 0},   {folder, -1, false, 3}, {entry, 42, false, 42}, {entry, 137, false, 0},
        {entry, 0, true, 135},   {entry, 1, true, 0},    {folder, 1, true, 3},  {entry, 5, true, 140},
    };
    // The same two items serve all rows, so index and custom flag are both set each time;
    // otherwise a row would inherit the flag of an earlier one.
    for (const Row& r : rows) {
        r.Item->SetImageIndex(r.Index);
        r.Item->SetImageCustom(r.Custom);
        EXPECT_EQ(GetEntryImageIndex(&db, *r.Item), r.Expected) << r.Index << (r.Custom ? " custom" : "");
    }
    EXPECT_EQ(GetDatabaseImageIndex(db), 4);
    // Databases use the same offset as entries: custom index 0 becomes 135 + 0.
    db.ImageIndex = 0;
    db.ImageCustom = true;
    EXPECT_EQ(GetDatabaseImageIndex(db), 135);
    // The last row left the entry with custom index 5. Applying the default must replace all three
    // parts of the image: the index becomes 133, the document image, and the custom flag and the
    // name are cleared. A name left over would contradict the new index.
    entry->SetInfoClass(icDocument);
    entry->SetImageName("shown");
    ApplyDefaultImageIndex(*entry);
    EXPECT_EQ(entry->ImageIndex(), 133);
    EXPECT_FALSE(entry->ImageCustom());
    EXPECT_TRUE(entry->ImageName().isEmpty());
    ApplyDefaultImageIndex(*folder);
    EXPECT_EQ(folder->ImageIndex(), 3);
}

// Probe of the test below: display dates of a few moments, one per line, after the time locale
// the child really ran with.
TEST(DISABLED_DisplayDateProbe, Write)
{
    // Day 23 cannot be a month, so the printed text shows beyond doubt whether day or month comes
    // first.
    const TDateTime day = fl::EncodeDate(2024, 11, 23);
    // Called with a null pointer, setlocale only reports the current setting. Written as the first
    // line, it makes a fallback to another locale show up as a difference in the parent's
    // comparison.
    const char* lcTime = std::setlocale(LC_TIME, nullptr);
    QByteArray out = QByteArray(lcTime ? lcTime : "?") + '\n';
    // The moments cover an afternoon hour, single digits, a date without a time and the last
    // second of the day. 14:07:09 becomes "2:07:09 PM" on a 12-hour clock, and the bare day must
    // print no time at all.
    for (const TDateTime value : {day + fl::EncodeTime(14, 7, 9), day + fl::EncodeTime(9, 5, 3), day,
                                  day + fl::EncodeTime(23, 59, 59)})
        out += DateTimeToDisplayStr(value).toUtf8() + '\n';
    // The path comes from the environment, so the probe fails at the next line when it is started
    // by hand without that variable.
    const QByteArray path = qgetenv("FL_LOCALE_PROBE_OUT");
    ASSERT_FALSE(path.isEmpty());
    QFile f(QString::fromLocal8Bit(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(out);
}

TEST(DisplayDates, TheTimeLocaleGivesDateOrderClockAndDayHalf)
{
    // Each expected text begins with the locale name the child reports, followed by the four dates
    // in the order the probe writes them.
    const struct {
        const char* LcTime;
        const char* Expected;
    } cases[] = {
        {"en_US.UTF-8", "en_US.UTF-8\n11/23/24 2:07:09 PM\n11/23/24 9:05:03 AM\n11/23/24\n11/23/24 11:59:59 PM\n"},
        {"de_DE.UTF-8", "de_DE.UTF-8\n23.11.24 14:07:09\n23.11.24 09:05:03\n23.11.24\n23.11.24 23:59:59\n"},
    };
    // Every case needs its own run because the locale is chosen through environment variables.
    // LC_ALL gets no value since it would take precedence over LC_TIME.
    for (const auto& c : cases) {
        // Only the time category names the locale; the rest of the environment stays plain.
        const QByteArray out = fltest::RunLocaleProbeWith(
            QStringLiteral("DISABLED_DisplayDateProbe.Write"),
            {{QStringLiteral("LC_ALL"), QString()}, {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
             {QStringLiteral("LC_TIME"), QString::fromLatin1(c.LcTime)}});
        // A locale missing from the system falls back to "C": scripts/install-deps.sh generates both.
        EXPECT_EQ(QString::fromUtf8(out), QString::fromUtf8(c.Expected));
    }
}

TEST_F(EntryTexts, DatesAndConversions)
{
    const QLocale locale = QLocale::system();
    // A leap day, so that the same day in 2023 can serve below as a date that does not exist.
    const TDateTime day = fl::EncodeDate(2024, 2, 29);
    EXPECT_EQ(DateTimeToDisplayStr(0), QString());
    EXPECT_EQ(DateTimeToDisplayStr(day), locale.toString(QDate(2024, 2, 29), QLocale::ShortFormat));
    // Only the date and the blank after it are compared, because the form of the clock depends on
    // the locale of the machine.
    EXPECT_TRUE(DateTimeToDisplayStr(day + fl::EncodeTime(13, 5, 7)).startsWith(DateTimeToDisplayStr(day) + " "));
    TPassFile db;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    entry->SetEDate(kNoDate);
    EXPECT_EQ(ExpiryDateToStr(*entry), QString());
    entry->SetEDate(day);
    EXPECT_EQ(ExpiryDateToStr(*entry), DateTimeToDisplayStr(day));

    // The parser accepts "-" or "/" in the date, "T" or a blank before the time, and ":" or "."
    // within it. A trailing "Z" does not shift the time: 13.05.07Z still gives 13:05:07.
    // Impossible dates and other text give 0 without an exception.
    struct Xml {
        const char* Text;
        TDateTime Expected;
    } xml[] = {
        {"2024-02-29T13:05:07", day + fl::EncodeTime(13, 5, 7)},
        {"2024/02/29 13.05.07Z", day + fl::EncodeTime(13, 5, 7)},
        {"2024-02-29", day},
        {"2023-02-29T00:00:00", 0},
        {"2024-13-01T00:00:00", 0},
        {"garbage", 0},
    };
    for (const Xml& x : xml)
        EXPECT_DOUBLE_EQ(ParseXmlDateTime(x.Text), x.Expected) << x.Text;
    EXPECT_DOUBLE_EQ(ParseDmyDateTime("29.02.2024 13:05:07"), day + fl::EncodeTime(13, 5, 7));
    EXPECT_DOUBLE_EQ(ParseDmyDateTime(""), fl::EncodeDate(1899, 1, 1));
    // Here an impossible date throws, while ParseXmlDateTime answers the same kind of input with
    // 0. Callers cannot swap the two without changing their error handling.
    EXPECT_THROW(ParseDmyDateTime("31.02.2024"), Exception);
    EXPECT_TRUE(SameDateTimeValue(day + 0.5, day + 0.5 + 1e-12));
    // One second is 1/86400 of a day, about 0.0000116, and must already count as a different
    // moment.
    EXPECT_FALSE(SameDateTimeValue(day + 0.5, day + 0.5 + 1.0 / 86400));
    EXPECT_FALSE(SameDateTimeValue(day, day + 1));

    // The default is for a variant without a value. One that holds something wins even when it
    // converts to false or zero: QVariant(0) gives false although the default is true.
    EXPECT_EQ(VarToIntDef(QVariant(), 7), 7);
    EXPECT_EQ(VarToIntDef(QVariant("12"), 7), 12);
    EXPECT_EQ(VarToBoolDef(QVariant(), true), true);
    EXPECT_EQ(VarToBoolDef(QVariant(0), true), false);
    EXPECT_EQ(VarToStrDef(QVariant()), QString());
    EXPECT_EQ(VarToStrDef(QVariant(5)), QString("5"));
    // Each forbidden character becomes exactly one underscore, so the name keeps its length.
    EXPECT_EQ(MakeValidFileName("a<b>c\\d/e:f*g?h\"i|j"), QString("a_b_c_d_e_f_g_h_i_j"));
    EXPECT_EQ(RemoveColons("User name:"), QString("User name"));
}

TEST_F(EntryTexts, AuthorAndDate)
{
    TPassFile db;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    // Taken before the call, so the creation date cannot be earlier. The comparison allows
    // equality because both readings may fall on the same clock tick.
    const TDateTime before = fl::Now();
    SetEntryAuthorAndDate(&db, *entry);
    EXPECT_EQ(entry->Author(), GetLoggedOnUserName());
    EXPECT_GE(entry->CDate(), before);
    // A server user, when set, takes the place of the local login name, and a second call
    // overwrites the author already stored.
    db.ServerUser = "CORP\\anna";
    SetEntryAuthorAndDate(&db, *entry);
    EXPECT_EQ(entry->Author(), QString("CORP\\anna"));
}

TEST(RegeneratePasswordLike, KeepsShapeAndAvoidsLookAlikesAndControls)
{
    EXPECT_EQ(RegeneratePasswordLike(QString()), QString());
    // Sorts a character into lower case, upper case, digit, other printable ASCII or the rest. The
    // blank (32) falls into the rest, together with accented letters and the euro sign.
    auto classOf = [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= 'a' && u <= 'z') return 0;
        if (u >= 'A' && u <= 'Z') return 1;
        if (u >= '0' && u <= '9') return 2;
        if (u > 32 && u < 127) return 3;
        return 4;
    };
    // The second shape is made up of look-alikes, so a version that merely shuffled or copied the
    // old characters would fail. The last one holds euro signs, whose code lies far above the
    // limit of 254 set for the result.
    const QString shapes[] = {"abcdefghijkl", "l1O|Il1O|Il1O", "Pa$$w0rd 2024!", QString::fromUtf8("grüße €€ \u00e9")};
    for (const QString& old : shapes) {
        // The result is random, so a single round could miss a forbidden character by luck.
        for (int round = 0; round < 50; ++round) {
            const QString fresh = RegeneratePasswordLike(old);
            ASSERT_EQ(fresh.size(), old.size());
            // Totals per class are compared, not positions. "Pa$$w0rd 2024!" counts 4 lower case,
            // 1 upper case, 5 digits, 3 signs and 1 blank, and every result must show the same
            // five numbers.
            int counts[2][5] = {};
            for (QChar c : old) ++counts[0][classOf(c)];
            for (QChar c : fresh) {
                ++counts[1][classOf(c)];
                EXPECT_FALSE(QString("\"',01IO`l|").contains(c)) << fresh.toStdString();
                EXPECT_FALSE(c.unicode() < 32 || (c.unicode() >= 127 && c.unicode() <= 159));
                EXPECT_LE(c.unicode(), 254);
            }
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(counts[0][k], counts[1][k]) << old.toStdString();
        }
    }
    // Drawn from the cryptographic source.
    int calls = 0;
    // Filling the buffer keeps the draw defined; the test only needs to know that the source was
    // asked at all.
    fl::SetRandomSource([&](void* buf, std::size_t size) {
        ++calls;
        std::memset(buf, 0, size);
    });
    RegeneratePasswordLike("abc");
    // The source is global and the lambda holds calls by reference, so it has to be taken out
    // before this function returns. Otherwise a later draw would write to a variable that no
    // longer exists.
    fl::SetRandomSource(nullptr);
    EXPECT_GT(calls, 0);
}

} // namespace
