// The storage dialogs in every built-in language: their controls take the texts of the language
// data, accelerators stay unique, and an open dialog follows a change of language at once.
#include "StorageTestEnv.h"
#include "tools/flEasyPwdGenerator.h"
#include "tools/flExtKeyGenerator.h"
#include "storage/flFTPAuthentication.h"
#include "shell/flInstallUSB.h"
#include "storage/flIntProfile.h"
#include "storage/flInternetProgress.h"
#include "storage/flNewFile.h"
#include "../support/LanguageChecks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <functional>
#include <memory>

namespace {

using fl::test::CaptionOf;

template <class T>
T* Child(QWidget* form, const char* name)
{
    T* child = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

class StorageLanguageTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        SavedSystem = InstallSystem();
        // One drive, so that the installation form has something to show.
        InstallSystem().Drives = [this] {
            return QList<TInstallDrive>{{Home.filePath("one"), QStringLiteral("STICK"), QStringLiteral("Removable Disk")}};
        };
        InstallSystem().FreeSpace = [](const QString&, int64_t& bytes, QString&) {
            bytes = int64_t(1) << 30;
            return true;
        };
    }
    void TearDown() override
    {
        InstallSystem() = SavedSystem;
        StorageTest::TearDown();
    }
    TInstallSystem SavedSystem;
};

// Every main dialog in every language, with the checks of the shared table; besides, no button is
// without text and shown buttons and one-line labels are as wide as their texts at the first-use
// size.
TEST_F(StorageLanguageTest, EveryDialogInEveryLanguage)
{
    using fl::test::Caption;
    const std::vector<fl::test::TLanguageForm> forms = {
        {"NewFile", [] { return std::make_unique<TfrmNewFile>(); }, Caption("lblListName"), "Datenbankname:"},
        {"InstallUSB", [] { return std::make_unique<TfrmCreateInstall>(); }, Caption("chkIniFile"),
         "Konfigurationsdatei von Ferrolock Keep auf dem Zielmedium aktualisieren"},
        {"LocationProperties",
         [this] {
             auto form = std::make_unique<TfrmInternetProfile>(Internet, false);
             form->LoadItem();
             return form;
         },
         Caption("lblUserName"), "Benutzername:"},
        {"Authentication", [] { return std::make_unique<TfrmAuthentication>(); }, Caption("rbKey"),
         "Öffentlicher/privater Schlüssel"},
        {"PrimaryPasswordGenerator", [] { return std::make_unique<TfrmEasyPwdGenerator>(); }, Caption("btnGenerate"),
         "Passwort generieren"},
        {"KeyFileGenerator", [] { return std::make_unique<TfrmExtKeyGenerator>(); }, Caption("btnSave"), "Speichern"},
        {"TransferProgress", [] { return std::make_unique<TfrmInternetDlg>(); }, Caption("btnCancel"), "Abbrechen"},
    };
    auto widths = [](QWidget& form, int) {
        EXPECT_FALSE(form.windowTitle().isEmpty());
        for (QPushButton* b : form.findChildren<QPushButton*>()) {
            EXPECT_FALSE(b->text().isEmpty()) << b->objectName().toStdString();
            if (b->isVisible()) {
                EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(QString(b->text()).remove(u'&')))
                    << b->text().toStdString();
            }
        }
        for (QLabel* l : form.findChildren<QLabel*>()) {
            if (!l->isVisible() || l->wordWrap() || l->text().isEmpty()) continue;
            int widest = 0;
            for (const QString& line : QString(l->text()).remove(u'&').split(u'\n'))
                widest = qMax(widest, l->fontMetrics().horizontalAdvance(line));
            EXPECT_GE(l->width(), widest) << l->text().toStdString();
        }
    };
    fl::test::CheckFormsInEveryLanguage(forms, {.WholeCaptions = false, .Also = widths});
}

// Lists and combo boxes keep their item count in every language.
TEST_F(StorageLanguageTest, ItemsAndColumnsKeepTheirCount)
{
    for (const int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(language);
        fl::test::TLanguageScope scope(language);
        TfrmNewFile wizard;
        EXPECT_EQ(wizard.cbAuthenticationType->count(), 3);
        EXPECT_FALSE(wizard.cbAuthenticationType->itemText(2).isEmpty());
        TfrmEasyPwdGenerator generator;
        EXPECT_EQ(generator.cbTemplateStyle->count(), 4);
        EXPECT_EQ(generator.Grid->columnCount(), 6);
        EXPECT_FALSE(generator.Grid->horizontalHeaderItem(5)->text().isEmpty());
        TfrmCreateInstall install;
        EXPECT_EQ(install.lvPswFiles->columnCount(), 2);
        EXPECT_FALSE(install.lvPswFiles->headerItem()->text(1).isEmpty());
    }
}

// An open wizard follows a change of language: fixed captions and the caption that depends on
// the page alike, and back again.
TEST_F(StorageLanguageTest, AnOpenWizardFollowsTheLanguage)
{
    TfrmNewFile wizard;
    wizard.FFileStorage = Local1;
    wizard.BuildLocations();
    wizard.show();
    EXPECT_EQ(wizard.btnNext->text(), QStringLiteral("&Next >"));
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Create new database"));
    {
        fl::test::TLanguageScope german(langGerman);
        EXPECT_EQ(wizard.btnNext->text(), QStringLiteral("&Weiter >"));
        EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Neue Datenbank erstellen"));
        EXPECT_EQ(CaptionOf(wizard, "lblLocation"), QStringLiteral("Speicherort:"));
        // The last page says Finish, in the language of the moment.
        wizard.CardPanel1->setCurrentWidget(wizard.tsFinish);
        wizard.UpdateNextCaption();
        EXPECT_EQ(wizard.btnNext->text(), QStringLiteral("Fertig stellen"));
        LangDispatcher().SetActiveLanguage(langDutch);
        EXPECT_EQ(wizard.btnNext->text(), QStringLiteral("Voltooien"));
        EXPECT_EQ(CaptionOf(wizard, "lblLocation"), QStringLiteral("Opslaglocatie:"));
    }
    EXPECT_EQ(wizard.btnNext->text(), QStringLiteral("Finish"));
    EXPECT_EQ(CaptionOf(wizard, "lblLocation"), QStringLiteral("Storage location:"));
    wizard.hide();
}

// The wizard keeps its first-use width in every language: a long heading (French "Définissez les
// options de chiffrement de votre base de données.") wraps within its page, whole, instead of
// widening the dialog to its own length and running to its edge.
TEST_F(StorageLanguageTest, TheWizardsHeadingsWrapWithinItsFirstUseWidth)
{
    for (int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(fl::test::kLanguageNames[language]);
        const fl::test::TLanguageScope scope(language);
        TfrmNewFile wizard;
        wizard.FFileStorage = Local1;
        wizard.BuildLocations();
        const int firstUse = wizard.width();
        wizard.show();
        for (QWidget* card : {wizard.tsWelcome, wizard.tsEncryption, wizard.tsFinish}) {
            wizard.CardPanel1->setCurrentWidget(card);
            QApplication::processEvents();
            EXPECT_EQ(wizard.width(), firstUse);
            for (auto* heading : card->findChildren<QLabel*>(QRegularExpression(QStringLiteral("^lbl\\w+Title$")))) {
                EXPECT_LE(heading->mapTo(&wizard, QPoint(heading->width(), 0)).x(), wizard.width())
                    << heading->text().toStdString();
                EXPECT_GE(heading->height(), heading->heightForWidth(heading->width())) << heading->text().toStdString();
            }
        }
        wizard.hide();
    }
}

// Texts computed from state follow too: the certificate page named by the kind of TLS, the
// transfer's direction and the installation's button.
TEST_F(StorageLanguageTest, TextsThatDependOnStateFollowTheLanguage)
{
    TFileStorageItem item;
    item.ServerType = stFTPS;
    TfrmAuthentication auth;
    auth.LoadItem(item);
    auto* tabs = Child<QTabWidget>(&auth, "PageControl1");
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Implicit SSL/TLS"));

    TfrmInternetDlg transfer;
    transfer.FUpload = true;
    transfer.show();
    EXPECT_EQ(transfer.Label1->text(), QStringLiteral("Uploading file. Please wait..."));

    TfrmCreateInstall install;
    EXPECT_EQ(install.btNext->text(), QStringLiteral("Next >>"));
    {
        fl::test::TLanguageScope french(langFrench);
        EXPECT_EQ(tabs->tabText(0), QStringLiteral("SSL/TLS implicite"));
        EXPECT_EQ(transfer.Label1->text(), QStringLiteral("Envoi du fichier en cours. Veuillez patienter..."));
        EXPECT_EQ(install.btNext->text(), QStringLiteral("Suivant >>"));
        EXPECT_EQ(install.cbDisk->count(), 1);
        EXPECT_EQ(install.windowTitle(),
                  QStringLiteral("Installer Ferrolock Keep sur un périphérique de stockage amovible"));
    }
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Implicit SSL/TLS"));
    EXPECT_EQ(transfer.Label1->text(), QStringLiteral("Uploading file. Please wait..."));
    EXPECT_EQ(install.btNext->text(), QStringLiteral("Next >>"));
    transfer.hide();
}

// The location dialog: the address hint follows both the protocol and the language, and the
// lists keep their choice.
TEST_F(StorageLanguageTest, LocationDialogHintAndListsFollowTheLanguage)
{
    TfrmInternetProfile form(Internet, false);
    form.LoadItem();
    form.cbProtocol->setCurrentIndex(stHTTPS);
    EXPECT_EQ(form.edtHost->placeholderText(), QStringLiteral("for ex.: www.example.com"));
    EXPECT_EQ(form.cbService->itemText(0), QStringLiteral("Custom Server"));
    {
        fl::test::TLanguageScope german(langGerman);
        EXPECT_EQ(form.edtHost->placeholderText(), QStringLiteral("z. B.: www.example.com"));
        EXPECT_EQ(form.cbService->itemText(0), QStringLiteral("Benutzerdefinierter Server"));
        EXPECT_EQ(form.cbProtocol->itemText(stFTPS), QStringLiteral("FTPS (implizites SSL)"));
        EXPECT_EQ(form.cbProtocol->currentIndex(), int(stHTTPS));
        EXPECT_EQ(form.cbProtocol->count(), 8);
    }
    EXPECT_EQ(form.edtHost->placeholderText(), QStringLiteral("for ex.: www.example.com"));
    EXPECT_EQ(form.cbProtocol->itemText(stFTPS), QStringLiteral("FTPS (Implicit SSL)"));
}

// Messages of code without a form come in the active language, with their values in place.
TEST_F(StorageLanguageTest, TransferFailuresAreWordedInTheActiveLanguage)
{
    TRemoteFailure f;
    f.Op = TRemoteOp::Download;
    f.Host = QStringLiteral("files.example.com");
    f.FileName = QStringLiteral("a.frle");
    f.ReplyCode = 404;
    f.Reply = QStringLiteral("HTTP/1.1 404 Not Found");
    const QString english = RemoteFailureText(f);
    EXPECT_EQ(english, QStringLiteral("Could not download \"a.frle\" from files.example.com: the file does not exist "
                                      "on the server.\nThe server answered: HTTP/1.1 404 Not Found"));
    fl::test::TLanguageScope german(langGerman);
    EXPECT_EQ(RemoteFailureText(f),
              QStringLiteral("„a.frle“ konnte nicht von files.example.com heruntergeladen werden: die Datei existiert "
                             "nicht auf dem Server.\nAntwort des Servers: HTTP/1.1 404 Not Found"));
}

// The rule with style 0 as the example applies it: choices alternate, the second outcome first.
QString ExampleByRule(const QString& phrase)
{
    const TLeetTable& table = BuiltInLeetTable();
    bool first = false;
    QString password;
    for (const QString& word : phrase.split(QRegularExpression(QStringLiteral("[ \r\n]")), Qt::SkipEmptyParts)) {
        const QChar c = word.at(0);
        if (c >= u'0' && c <= u'9') {
            password += c;
            continue;
        }
        const QChar u = c.toUpper();
        if (u < u'A' || u > u'Z') continue;
        const TLeetRow& r = table[size_t(u.unicode() - u'A')];
        if (r.Leet1.isNull()) password += first ? u : u.toLower();
        else if (r.Leet2.isNull()) password += first ? r.Leet1 : u.toLower();
        else password += first ? r.Leet1 : r.Leet2;
        first = !first;
    }
    return password;
}

// The generator's example line shows each language's own phrase and the password that the rule
// makes of it, and follows a change of language in the open dialog.
TEST_F(StorageLanguageTest, GeneratorExampleIsTheRuleAppliedToTheLanguagesPhrase)
{
    TfrmEasyPwdGenerator generator;
    auto* line = generator.findChild<QLabel*>(QStringLiteral("lblExampleLine"));
    ASSERT_NE(line, nullptr);
    const QString section = QStringLiteral("TfrmEasyPwdGenerator");
    const QString english = LangDispatcher().Lookup(section, QStringLiteral("txtExamplePhrase"), langEnglish);
    EXPECT_EQ(english, QStringLiteral("My 1st dog Rex was born in Paris at 7 am"));
    EXPECT_EQ(ExampleByRule(english), QStringLiteral("m1)rWb!p47@"));
    for (const int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(language);
        fl::test::TLanguageScope scope(language);
        const QString phrase = LangDispatcher().Lookup(section, QStringLiteral("txtExamplePhrase"), language);
        const QString format = LangDispatcher().Lookup(section, QStringLiteral("txtExample"), language);
        ASSERT_FALSE(phrase.isEmpty());
        if (language != langEnglish) {
            EXPECT_NE(phrase, english);
        }
        // Every word gives a character: none starts with a letter the rule skips.
        const QString password = ExampleByRule(phrase);
        EXPECT_EQ(password.size(), phrase.split(u' ', Qt::SkipEmptyParts).size()) << phrase.toStdString();
        EXPECT_EQ(line->text(), format.arg(phrase, password));
        EXPECT_TRUE(line->text().contains(phrase));
    }
    EXPECT_TRUE(line->text().endsWith(QStringLiteral("m1)rWb!p47@")));
}


// The breach check's button in the new-database wizard speaks the language too.
TEST_F(StorageLanguageTest, BreachCheckButtonIsTranslated)
{
    const struct {
        int Language;
        const char* Caption;
    } cases[] = {{langEnglish, "pwned?"}, {langGerman, "Geleakt?"}, {langFrench, "Compromis\u00a0?"},
                 {langSpanish, "¿Filtrada?"}, {langDutch, "Gelekt?"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        fl::test::TLanguageScope scope(c.Language);
        TfrmNewFile wizard;
        EXPECT_EQ(CaptionOf(wizard, "SpeedButton1"), QString::fromUtf8(c.Caption));
    }
}

} // namespace
