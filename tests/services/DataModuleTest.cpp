// The shared data module: texts and the language file, the modal-dialog counter, key files,
// text conversions.
#include "services/WarningStorage.h"
#include "services/_langman.h"
#include "services/flGlobalTexts.h"
#include "services/flModalDialogs.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "model/flPassFileItems.h"
#include "services/flUtilities.h"
#include "ModuleFolders.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QToolButton>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <QAbstractButton>
#include <QWidget>

namespace {

// Each test starts with its own temporary folder, but the module is not built here: a test calls
// Create() itself, after it has written the language file or set the options that the module reads
// while it is being built.
class DataModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp makes the test framework skip the test body, so nothing runs
        // without a usable folder.
        ASSERT_TRUE(dir.isValid());
        UseTemporaryProgramFolders(dir);
        Options().Language = langEnglish;
    }
    void TearDown() override
    {
        // The module goes before the texts are replaced, so no module of this test is left when
        // the dispatcher changes language.
        module.reset();
        // The dispatcher lives for the process: leave no language file's texts to the next test.
        WriteFile(dir.path() + "/none.sib", "FLSIB 1\n");
        // A file with only its header line is valid and brings no texts, so loading it replaces
        // whatever the test's own file supplied.
        LangDispatcher().LoadAllFromFile(dir.path() + "/none.sib");
        LangDispatcher().SetActiveLanguage(langEnglish);
        // The presenter may be a lambda that refers to a test's local variables, so it must not
        // stay set for the next test.
        TTaskDialog::SetPresenter(nullptr);
    }
    void Create() { module = std::make_unique<TdmStorage>(); }
    // WriteOnly also truncates, so a second write to the same name replaces the content. The QFile
    // closes when it goes out of scope, which puts the bytes on disk before the caller reads them.
    // A failed ASSERT_TRUE leaves only this helper, not the calling test.
    void WriteFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    std::unique_ptr<TdmStorage> module;
};

TEST_F(DataModule, TextsByIdentifierWithLanguageFileAndSwitch)
{
    // A language file beside the program: German for one text, an English override for another.
    WriteFile(dir.path() + "/FerrolockKeep.sib",
              "FLSIB 1\n; test file\n[TdmStorage]\nIDS_84.2=Zu schwach\nIDS_85.1=Really weak\n"
              "strsNever.2=Nie\\r\\nmals\n[OtherForm]\nIDS_84.1=not ours\n");
    // The language file has to exist by now, because the module looks for it while it is being
    // created.
    Create();
    EXPECT_EQ(LangDispatcher().FileName(), dir.path() + "/FerrolockKeep.sib");
    // A key in the file is the identifier, a dot and the language number: IDS_84.2 is the German
    // text and IDS_85.1 the English one. Sections count too: IDS_84.1 under [OtherForm] must not
    // touch the module's own text, so English IDS_84 stays "Weak".
    struct Row {
        int Language;
        const char* Id;
        const char* Expected;
    } rows[] = {
        {langEnglish, "IDS_84", "Weak"},
        {langEnglish, "IDS_85", "Really weak"},   // replaced by the file
        {langEnglish, "IDS_NOT_THERE", "IDS_NOT_THERE"}, // no text: the identifier itself
        {langGerman, "IDS_84", "Zu schwach"},    // the file replaces the built-in German text
        {langGerman, "IDS_86", "Gut"},           // built in
        {langGerman, "IDS_85", "Sehr schwach"},  // an English override stays English
        {langDutch, "IDS_84", "Zwak"},
    };
    for (const Row& r : rows) {
        // The active language belongs to the dispatcher, not to the module, so each row sets its
        // own before it asks for a text.
        ASSERT_TRUE(LangDispatcher().SetActiveLanguage(r.Language));
        EXPECT_EQ(module->TranslateOrDefault(r.Id), QString(r.Expected)) << r.Id << " in " << r.Language;
    }
    // Switching the language refreshes the global texts.
    LangDispatcher().SetActiveLanguage(langGerman);
    // The file holds the four characters \r\n written out as backslash sequences; loading turns
    // them into a real carriage return and line feed.
    EXPECT_EQ(GlobalTexts().strsNever, QString("Nie\r\nmals"));
    LangDispatcher().SetActiveLanguage(langEnglish);
    // The file has this text for German only, so going back to English must bring back the
    // built-in word and not keep the German one.
    EXPECT_EQ(GlobalTexts().strsNever, QString("Never"));
    EXPECT_EQ(GlobalTexts().strsCopiedToClipbrd, QString("%s copied into clipboard."));
    // The local policy shows the language's texts too.
    EXPECT_EQ(PolicyTexts().strsFeatureDisabled, QString("This feature is disabled."));
    // No language with number 6 is known here, as this file does not name one. The switch is
    // refused and the active language stays as it was.
    EXPECT_FALSE(LangDispatcher().SetActiveLanguage(6));
    EXPECT_EQ(LangDispatcher().ActiveLanguage(), langEnglish);
}

TEST_F(DataModule, LanguageAddedByTheFileFallsBackToEnglish)
{
    // Name.6 in the [Languages] section is what makes number 6 a language that can be chosen; the
    // .6 keys then supply its texts.
    WriteFile(dir.path() + "/FerrolockKeep.sib",
              "FLSIB 1\n[Languages]\nName.6=Italiano\n[TdmStorage]\nIDS_84.6=Debole\nIDS_85.1=Really weak\n");
    Create();
    ASSERT_TRUE(LangDispatcher().SetActiveLanguage(6));
    // The lookup order shows in these four lines: the language's own text, then English with the
    // file's replacements applied, then the identifier.
    EXPECT_EQ(module->TranslateOrDefault("IDS_84"), QString("Debole"));
    EXPECT_EQ(module->TranslateOrDefault("IDS_86"), QString("Good"));        // no text: English
    EXPECT_EQ(module->TranslateOrDefault("IDS_85"), QString("Really weak")); // English as the file has it
    EXPECT_EQ(module->TranslateOrDefault("IDS_NOT_THERE"), QString("IDS_NOT_THERE"));
}

TEST_F(DataModule, BadLanguageFileAndLanguageOptionAreIgnored)
{
    // A key without a language number spoils the file. Creating the module must survive that and
    // keep the built-in texts.
    WriteFile(dir.path() + "/FerrolockKeep.sib", "FLSIB 1\n[TdmStorage]\nIDS_84=no language number\n");
    // Set before Create() because the module checks the option while it is built: 9 is no known
    // language, so the option itself is put back to English.
    Options().Language = 9;
    Create();
    EXPECT_EQ(Options().Language, langEnglish);
    EXPECT_EQ(module->TranslateOrDefault("IDS_84"), QString("Weak"));
    // Called directly, the parser reports bad input by throwing, both for a missing header line
    // and for a key that comes before any section. The module's creation above met a bad file
    // without letting an exception out.
    EXPECT_THROW(TLangDispatcher::ParseLanguageFile("no magic\n"), Exception);
    EXPECT_THROW(TLangDispatcher::ParseLanguageFile("FLSIB 1\nIDS_1.1=outside a section\n"), Exception);
}

TEST(ModalDialogCounter, GuardRestoresOnExceptionAndStopsAtZero)
{
    // The counter is shared by the whole process, so whatever earlier tests left is run down to
    // zero before counts are compared.
    while (ModalDialogCount() > 0)
        EndModalDialog();
    BeginModalDialog();
    try {
        // The count goes from 1 to 2 here, and unwinding destroys the guard before the handler
        // runs, which brings it back to 1.
        TModalDialogGuard guard;
        EXPECT_EQ(ModalDialogCount(), 2);
        throw Exception("boom");
    } catch (const Exception&) {
    }
    EXPECT_EQ(ModalDialogCount(), 1);
    {
        // The guard raises the count from 1 to 2. The three calls then take it to 1, to 0, and
        // leave it at 0. When the guard ends it must neither go below zero nor put back an older
        // value.
        TModalDialogGuard outer;
        EndModalDialog(); // someone closes more than they opened
        EndModalDialog();
        EndModalDialog();
        EXPECT_EQ(ModalDialogCount(), 0);
    }
    EXPECT_EQ(ModalDialogCount(), 0);
}

TEST_F(DataModule, KeyFiles)
{
    Create();
    std::vector<QString> shown;
    // Takes the place of the dialog on screen: the message is recorded and answered with OK, so
    // the failure cases below run without a user.
    TTaskDialog::SetPresenter([&](TTaskDialog& d) {
        shown.push_back(d.Text);
        return int(mrOk);
    });
    TKey256 key;
    // The sum is cut to one byte, so i = 7 gives 264 - 256 = 8. The factor is odd, which makes all
    // the bytes differ, so swapped or repeated bytes would be noticed. Values such as 5 also need
    // a leading zero in the file.
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i * 37 + 5);
    const QString name = dir.path() + "/k.flk";
    ASSERT_TRUE(module->SaveExternalKeyToFile(key, name));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    f.close();
    // Two hexadecimal digits for each of the 32 bytes, with no line end after them.
    EXPECT_EQ(written.size(), 64);
    EXPECT_EQ(written, written.toUpper());
    // Others and the group get no read permission on a file that holds a key.
    EXPECT_EQ(int(QFile::permissions(name) & (QFile::ReadOther | QFile::ReadGroup)), 0);
    std::unique_ptr<TKey256> read;
    ASSERT_TRUE(module->LoadExternalKeyFromFile(name, read));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, key);
    EXPECT_TRUE(shown.empty());

    // Lower case is read as well.
    WriteFile(name, written.toLower());
    ASSERT_TRUE(module->LoadExternalKeyFromFile(name, read));
    EXPECT_EQ(*read, key);

    // Loading takes exactly 64 hexadecimal digits and nothing else. The last three entries are 64
    // bytes long (62 + 2, 31 + 1 + 32 and 3 + 61), so a check of the length alone would let them
    // through.
    struct Bad {
        const char* What;
        QByteArray Bytes;
    } bad[] = {
        {"line end", written + "\n"},
        {"short", written.left(63)},
        {"empty", QByteArray()},
        {"not hex", QByteArray(62, 'A') + "G0"},
        {"blank inside", QByteArray(31, 'A') + " " + QByteArray(32, 'A')},
        {"byte-order mark", "\xEF\xBB\xBF" + written.left(61)},
    };
    for (const Bad& b : bad) {
        WriteFile(name, b.Bytes);
        shown.clear();
        // Filled in advance, so that the null check below proves a failed load clears the caller's
        // pointer and does not leave an old key in it.
        read = std::make_unique<TKey256>();
        EXPECT_FALSE(module->LoadExternalKeyFromFile(name, read)) << b.What;
        EXPECT_FALSE(read) << b.What;
        // One failure shows one message; the index below also relies on there being an entry.
        ASSERT_EQ(shown.size(), 1u) << b.What;
        EXPECT_EQ(shown[0], QString("Cannot load the key file \"%1\".\r\nError: The data is invalid.").arg(name));
    }
    shown.clear();
    // A file that cannot be opened reports the system's own reason, unlike the fixed text for bad
    // content above.
    EXPECT_FALSE(module->LoadExternalKeyFromFile(dir.path() + "/missing.flk", read));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith("Cannot load the key file")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("No such file")) << shown[0].toStdString();
    shown.clear();
    // Saving does not create folders that are missing: it returns false and shows one message.
    EXPECT_FALSE(module->SaveExternalKeyToFile(key, dir.path() + "/no/such/folder/k.flk"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith("Cannot save the key file")) << shown[0].toStdString();
}

TEST_F(DataModule, SizeAndStrengthTexts)
{
    Create();
    // The expected texts are built with the system's decimal point, so the test holds under any
    // regional setting.
    const QString dp = QLocale::system().decimalPoint();
    // Below 1024 the count is shown whole, with a singular for 1. From there on two decimals are
    // shown: 1536 / 1024 gives 1.50 KB. The last row is widened to 64 bits before the shift
    // because 3 << 30 does not fit an int.
    struct Row {
        int64_t Bytes;
        QString Expected;
    } rows[] = {
        {0, "0 Bytes"},
        {1, "1 Byte"},
        {1023, "1023 Bytes"},
        {1024, "1" + dp + "00 KB"},
        {1536, "1" + dp + "50 KB"},
        {1048576, "1" + dp + "00 MB"},
        {int64_t(3) << 30, "3" + dp + "00 GB"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(module->BytesToString(r.Bytes), r.Expected) << r.Bytes;
    EXPECT_EQ(module->PasswordStrengthToString(psVeryWeak), QString("Very weak"));
    EXPECT_EQ(module->PasswordStrengthToString(psVeryStrong), QString("Very strong"));
    // A value outside the known classes gets the unknown text.
    EXPECT_EQ(module->PasswordStrengthToString(TPasswordStrength(17)), QString("Unknown"));
    // Starts at -1, so a call that never writes the score fails the check below.
    int score = -1;
    const QString text = module->EstimatePasswordString("correct horse", score);
    EXPECT_GE(score, 0);
    EXPECT_TRUE(text.contains(" (Length: 13 chars; Entropy: ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(" %)")) << text.toStdString();
    // An empty password has no strength class: the unknown text, score 0.
    EXPECT_TRUE(module->EstimatePasswordString(QString(), score).startsWith("Unknown (Length: 0 chars"));
    EXPECT_EQ(score, 0);
}

TEST_F(DataModule, SecondsToWords)
{
    Create();
    QLocale locale = QLocale::system();
    const QString dp = locale.decimalPoint();
    // Months count 30 days (2592000 s) and years 365 days (31536000 s). Minutes and larger units
    // are cut, not rounded: 90 s is "1 minute" and 1.5 days is "1 day", while seconds keep one
    // decimal. 4e20 s is about 1.268e13 years, so 12683916 million. 1e30 s is about 3.17e22 years,
    // too large for the word scale.
    struct Row {
        double Secs;
        QString Expected;
    } rows[] = {
        {std::numeric_limits<double>::infinity(), "Never"},
        {0.5, "< 1 second"},
        {1, "< 1 second"},
        {30, "30 seconds"},
        {1.5, "1" + dp + "5 seconds"},
        {90, "1 minute"},
        {7200, "2 hours"},
        {86400 * 1.5, "1 day"},
        {86400 * 3.0, "3 days"},
        {2592000.0 * 5, "5 months"},
        {31536000.0 * 7, "7 years"},
        {31536000.0 * 1.2, "1 year"},
        {3.1536e10 * 2, "2 thousand years"},
        {4e20, locale.toString(12683916.0, 'f', 0) + " million years"},
        {1e30, "3" + dp + "17E22 years"},
        {3.1536e29, "1E22 years"},
    };
    for (Row& r : rows) {
        // The table writes the power of ten in short form; here it becomes the form the module
        // shows. This edit is why the rows are not const.
        r.Expected.replace("E22", "*10^22");
        EXPECT_EQ(module->SecsToString(r.Secs), r.Expected) << r.Secs;
    }
    // Other languages keep the word scale, in their own words.
    LangDispatcher().SetActiveLanguage(langGerman);
    // The same 1.268e13 years as in the table, now counted in units of 10^12 and cut to 12.
    EXPECT_EQ(module->SecsToString(4e20), QString("12 Billionen Jahre"));
    // The unit after a number follows it.
    EXPECT_EQ(module->SecsToString(86400 * 1.5), QString("1 Tag"));
    EXPECT_EQ(module->SecsToString(86400 * 3.0), QString("3 Tage"));
    EXPECT_EQ(module->SecsToString(7200), QString("2 Stunden"));
    LangDispatcher().SetActiveLanguage(langFrench);
    EXPECT_EQ(module->SecsToString(3600 * 1.5), QString("1 heure"));
    EXPECT_EQ(module->SecsToString(31536000.0 * 7), QString("7 années"));
    LangDispatcher().SetActiveLanguage(langEnglish);
}

TEST_F(DataModule, FieldAndCertificateTexts)
{
    Create();
    EXPECT_EQ(module->MsCertVerifyErrorToStr(0), QString("No error found for this certificate."));
    // The status is a set of bits: 0x21 is 0x01 and 0x20 together. Each gives one sentence, the
    // lower bit first, joined by a line break.
    EXPECT_EQ(module->MsCertVerifyErrorToStr(0x21),
              QString("This certificate is not time valid.\r\nThe certificate is based on an untrusted root."));
    // A bit without a text gives an empty string, which callers can tell apart from the "no error"
    // sentence for 0.
    EXPECT_EQ(module->MsCertVerifyErrorToStr(0x100), QString());
    // The last row is a kind outside the enumeration, which must give -1 and not some other kind's
    // image.
    struct Kind {
        TFieldKind Kind;
        int Image;
    } kinds[] = {{fkCustom, 62}, {fkUser, 61}, {fkPass, 100}, {fkURL, 32}, {fkComments, 105},
                 {fkImportance, 83}, {fkExpiryDate, 75}, {fkCategory, 88}, {fkTags, 96}, {TFieldKind(42), -1}};
    for (const Kind& k : kinds)
        EXPECT_EQ(TdmStorage::FieldKindToImageIndex(k.Kind), k.Image);
    EXPECT_EQ(TdmStorage::FieldTypeToStr(ftCardNumber), QString("Card number"));
    EXPECT_EQ(TdmStorage::FieldTypeToStr(TFieldType(99)), QString("Other"));
    // The caption is written with a colon as a label needs it; the name made from it must come
    // back without one.
    EditGlobalTexts().FieldKindCaptions[0] = "User name:";
    EXPECT_EQ(module->FieldKindToStr(fkUser), QString("User name"));
    EXPECT_EQ(module->FieldKindToStr(fkCustom), QString("Custom"));
    EXPECT_EQ(module->FieldKindToStr(TFieldKind(42)), QString("Other"));
}

TEST_F(DataModule, StoredWarnings)
{
    Create();
    const TWarnings& w = module->WarningStorage->Warnings();
    // Stops the test on a wrong count, since the entries are read by index below.
    ASSERT_EQ(w.Count(), 13);
    EXPECT_EQ(w[wnNoDatabase]->Delay, 3);
    EXPECT_TRUE(w[wnNoDatabase]->Description.isEmpty());
    EXPECT_EQ(w[wnWeakPassword]->HelpContext, 200);
    EXPECT_EQ(w[wnWeakPassword]->Description, QString("Weak master password."));
    EXPECT_EQ(w[wnCopiedToClipboard]->Text, w[wnCopiedToClipboard]->Title);
    EXPECT_FALSE(w[wnCopiedToClipboard]->ShowCheckBox);
    EXPECT_EQ(w[wnFtpSecurity]->Delay, 10);
    EXPECT_TRUE(w[wnServerOffline]->Text.contains("<a href=")) << w[wnServerOffline]->Text.toStdString();
    TWarningEntry copy;
    // The stored entry is changed first, so that the copy's flag can only come from Assign and not
    // from a default.
    w[wnWeakPassword]->Checked = true;
    copy.Assign(*w[wnWeakPassword]);
    EXPECT_TRUE(copy.Checked);
    // Assign leaves the description out: the source has "Weak master password." here, yet the
    // copy's stays empty, while the flag and the link text are carried over.
    EXPECT_TRUE(copy.Description.isEmpty());
    EXPECT_EQ(copy.LearnMoreText, QString("Click here for tips on creating strong passwords!"));
}

// ---- fonts, balloon, service and system icons, eye buttons ----------------------------------

class FontOptionsLoader : public IOptionsLoader {
public:
    void LoadDefaultSettings() override {}
    void MigrateSettings() override {}
    // Ignores the ini file and writes fixed font values straight into the options, as if they had
    // been read from saved settings.
    void LoadSettings(TFLIniFile&) override
    {
        Options().GlobalViewFontName = "DejaVu Serif";
        Options().GlobalViewFontSize = 14;
        Options().GlobalPassFontName = "DejaVu Sans Mono";
        Options().GlobalPassFontSize = 9;
    }
    void SaveSettings(TFLIniFile&) override {}
};

TEST_F(DataModule, LoadedFontOptionsReachBothFonts)
{
    // The loader overwrites the shared options, so the whole set is kept here and put back at the
    // end.
    const TOptionValues saved = Options();
    FontOptionsLoader loader;
    // The loader must be registered before the module is created, which is when the settings are
    // loaded. It is a local object, so it is taken out again right after.
    SetOptionsLoader(&loader);
    Create();
    SetOptionsLoader(nullptr);
    // A view that shows details takes the module's view font.
    QLabel details;
    details.setFont(module->GlobalViewFont);
    EXPECT_EQ(details.font().family(), QString("DejaVu Serif"));
    EXPECT_EQ(details.font().pointSize(), 14);
    EXPECT_EQ(module->GlobalPassFont.family(), QString("DejaVu Sans Mono"));
    EXPECT_EQ(module->GlobalPassFont.pointSize(), 9);
    Options() = saved;
}

TEST_F(DataModule, BalloonShowsAfterItsDelayAndHidesByItsTimer)
{
    Create();
    Options().NoSounds = true;
    // One delayed call the module asked for. The QPointer turns null when the context object is
    // destroyed, and the call is then dropped.
    struct Pending {
        int ms;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    std::vector<Pending> clock;
    // Replaces real timers with a queue, so the test decides when each delay is over and never
    // waits.
    module->Schedule = [&](int ms, QObject* context, std::function<void()> action) {
        clock.push_back({ms, context, std::move(action)});
    };
    // Runs the oldest waiting call and returns its delay, or -1 when none waits. The entry is
    // moved out and erased before it runs because the action may schedule another call, which
    // changes the vector.
    auto advance = [&]() -> int {
        if (clock.empty()) return -1;
        Pending next = std::move(clock.front());
        clock.erase(clock.begin());
        if (next.context) next.action();
        return next.ms;
    };
    QWidget anchor;
    anchor.resize(100, 30);
    anchor.show();
    module->ShowBallon(&anchor, "Weak", "Choose a longer password.");
    QWidget* balloon = nullptr;
    // The balloon is a window of its own, so it is looked up by object name among the top-level
    // windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "BalloonHint1") balloon = w;
    ASSERT_TRUE(balloon);
    EXPECT_FALSE(balloon->isVisible());
    // The first wait, 100 ms, ends with the balloon shown. Showing it schedules the second, 1000
    // ms, which hides it.
    EXPECT_EQ(advance(), 100);
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(advance(), 1000);
    EXPECT_FALSE(balloon->isVisible());
    EXPECT_EQ(advance(), -1) << "nothing further is scheduled";
    // The lambda refers to the local queue and must not stay in the module after the queue is
    // gone.
    module->Schedule = nullptr;
}

TEST_F(DataModule, ServiceIconIndexesByScale)
{
    Create();
    // Widths come in steps of 16, 24 and 32, and a scale in between takes the next larger one: 16
    // * 1.25 = 20 gives 24, and 16 * 1.75 = 28 gives 32.
    const struct {
        double scale;
        int width;
    } cases[] = {{1.0, 16}, {1.25, 24}, {1.5, 24}, {1.75, 32}, {2.0, 32}};
    for (const auto& c : cases) {
        // An index that no load would set, so each round proves that loading wrote every service's
        // index anew and did not leave the last round's value.
        for (int i = 0; i < kWebDAVServiceCount; ++i) WebDAVServices()[i].ImageIndex = -7;
        module->ScaleFactor = c.scale;
        module->LoadServiceIcons();
        EXPECT_EQ(module->imlServices.Width, c.width) << c.scale;
        // The count stays the same over five loads, so loading replaces the images and does not
        // add to them.
        ASSERT_EQ(module->imlServices.Count(), kWebDAVServiceCount);
        for (int i = 0; i < kWebDAVServiceCount; ++i) {
            const int index = WebDAVServices()[i].ImageIndex;
            EXPECT_EQ(index, i) << WebDAVServices()[i].Name.toStdString();
            EXPECT_FALSE(module->imlServices.Pixmap(index).isNull()) << i;
        }
    }
    // The index just past the end gives an empty icon.
    EXPECT_TRUE(module->imlServices.Icon(kWebDAVServiceCount).isNull());
}

TEST_F(DataModule, SystemIconListsAndEyeButtons)
{
    Create();
    for (const TSystemImageList* list : {&module->imlSystemSmall, &module->imlSystemLarge}) {
        EXPECT_TRUE(list->Attached);
        const QString file = dir.filePath("notes.txt");
        WriteFile(file, "x");
        // A root, a folder and a plain file, each of which must get an icon no wider than the
        // list.
        for (const QString& path : {QString("/"), dir.path(), file}) {
            const QPixmap p = list->Pixmap(path);
            ASSERT_FALSE(p.isNull()) << path.toStdString();
            EXPECT_LE(p.width(), list->Width);
        }
    }
    EXPECT_EQ(module->imlSystemLarge.Width, 2 * module->imlSystemSmall.Width);
    EXPECT_TRUE(TSystemImageList().Icon("/").isNull()) << "no icons before the lists are attached";

    // Icons cannot be compared with each other, so both sides are drawn at the same size and
    // compared as images.
    auto image = [this](int index) { return module->svgSmall.Icon(index).pixmap(18).toImage(); };
    using Update = void (TdmStorage::*)(QAbstractButton*);
    // Both update methods must give the same result, so one loop runs them through member
    // pointers, each on a fresh button.
    for (Update update : {&TdmStorage::UpdateEyeToolButton, &TdmStorage::UpdateEyeSpeedButton}) {
        QToolButton button;
        for (const int tag : {1, 0}) {
            // The button's state lives in its "Tag" property; the update method reads it and picks
            // image 54 for 1 and 53 for 0.
            button.setProperty("Tag", tag);
            (module.get()->*update)(&button);
            EXPECT_EQ(button.icon().pixmap(18).toImage(), image(tag ? 54 : 53)) << "Tag " << tag;
        }
    }
}

} // namespace
