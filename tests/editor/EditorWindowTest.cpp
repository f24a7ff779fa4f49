// Versions added on open, the window size kept per kind, read-only mode, and where the URL and
// computer rows stand.
#include "EditorTestEnv.h"
#include "tests/support/LanguageChecks.h"

#include "services/XPStdCtrls.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"

#include <stdexcept>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <QLabel>
#include <QVBoxLayout>
#include <QLineEdit>

// Checks what the editor takes from an entry and what it writes back: versions, read-only mode,
// stored size, the place of rows, the browser list, the other pages and the registered entry
// routines. Each test prepares entries in the fixture's database, drives the modal editor with a
// script and then looks at the entry or at values the script copied out. Where the stored form
// matters, Reload sends the database through a file; this destroys the old entries, so they are
// looked up again with Find. OK writes back and returns true, while Cancel and read-only mode
// return false.
TEST_F(EditorTest, AVersionReachesTheEntryOnlyThroughOk)
{
    db->KeepHistory = true;
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    EXPECT_FALSE(Modify(e, [](TfrmNewModPasswd& f) { f.btnCancel->click(); }));
    EXPECT_EQ(e->HistoryCount(), 0);
    EXPECT_TRUE(Modify(e, [](TfrmNewModPasswd& f) { f.btnOK->click(); }));
    EXPECT_EQ(e->HistoryCount(), 1);
    // The entry's own setting of 0 outranks the database's KeepHistory: OK still returns true but
    // the count stays at 1.
    e->SetKeepHistory(0);
    EXPECT_TRUE(Modify(e, [](TfrmNewModPasswd& f) { f.btnOK->click(); }));
    EXPECT_EQ(e->HistoryCount(), 1);
}

TEST_F(EditorTest, ReadOnlyShowsWithoutChanging)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    QString caption;
    // The result is false although the script presses OK, because in read-only mode nothing is
    // accepted.
    EXPECT_FALSE(Modify(e, [&](TfrmNewModPasswd& f) {
        caption = f.windowTitle();
        EXPECT_TRUE(f.edtDescription->isReadOnly());
        EXPECT_TRUE(f.edtPassword->ReadOnly());
        EXPECT_FALSE(f.cbCategory->isEnabled());
        EXPECT_FALSE(f.dtExpiresOn->isEnabled());
        EXPECT_TRUE(f.btnOK->isEnabled());
        f.btnOK->click();
    }, true));
    EXPECT_EQ(caption, "Properties of e [Read Only]");
    // OK must close the editor by itself; Run sets this flag when it had to close the form.
    EXPECT_FALSE(StayedOpen);
}

TEST_F(EditorTest, WindowSizeIsKeptPerKind)
{
    TInfo2Item* e = db->Passwords().AddEntry(icIdentity);
    Modify(e, [](TfrmNewModPasswd& f) {
        f.resize(600, 500);
        f.btnCancel->click();
    });
    TFLIniFile* ini = OptionsIniFile();
    ASSERT_NE(ini, nullptr);
    // The suffix 3 stands for the identity kind. The size is stored although the editor was
    // cancelled.
    EXPECT_EQ(ini->ReadInteger("PropsDlg", "w3", 0), 600);
    EXPECT_EQ(ini->ReadInteger("PropsDlg", "h3", 0), 500);
    int width = 0;
    Modify(e, [&](TfrmNewModPasswd& f) {
        width = f.width();
        f.btnCancel->click();
    });
    EXPECT_EQ(width, 600); // within 80 % of the offscreen screen
}

TEST_F(EditorTest, RowPlacesAndCaptionWidth)
{
    TInfo2Item* pw = db->Passwords().AddEntry(icPassword);
    TInfo2Item* rdp = db->Passwords().AddEntry(icRDP);
    TInfo2Item* templ = db->InfoTemplates().Add();
    templ->SetIsTemplate(true);
    TPswField* longName = templ->Fields().Add();
    // 200 wide letters are meant to exceed the greatest caption width, so that the caption has to
    // be shortened.
    longName->SetName(QString(200, 'W'));
    TInfo2Item* custom = db->Passwords().AddEntry(icCustom);
    // The fingerprint ties the entry to its template, from which the editor builds the field rows.
    custom->SetInfoTemplate(templ->FingerPrint());

    auto urlOnUrlsPage = [this](TInfo2Item* e) {
        bool onUrls = false;
        Modify(e, [&](TfrmNewModPasswd& f) {
            // The same edit control is placed on different pages, so the test asks which page
            // contains it.
            onUrls = f.tsURLs->isAncestorOf(f.edtURL);
            f.btnCancel->click();
        });
        return onUrls;
    };
    EXPECT_TRUE(urlOnUrlsPage(pw));
    Options().Mode = 1;
    EXPECT_FALSE(urlOnUrlsPage(pw));
    // Mode is shared by the editors opened below, which expect the URL rows as in mode 0.
    Options().Mode = 0;

    Modify(rdp, [](TfrmNewModPasswd& f) {
        auto* rows = static_cast<QVBoxLayout*>(f.lbGeneral->widget()->layout());
        // For a remote desktop entry the URL edit becomes the computer row and stands directly
        // below the description.
        EXPECT_EQ(rows->indexOf(f.edtURL->parentWidget()), rows->indexOf(f.edtDescription->parentWidget()) + 1);
        EXPECT_EQ(f.lblURL->text(), "Computer:");
        EXPECT_NE(f.edtParamStrA, nullptr);
        f.btnCancel->click();
    });
    Modify(pw, [](TfrmNewModPasswd& f) {
        // The pointer is null for kinds without this row, so code using it must check it first.
        EXPECT_EQ(f.edtParamStrA, nullptr);
        f.btnCancel->click();
    });
    Modify(custom, [](TfrmNewModPasswd& f) {
        // The edit of the template's first field is named fld0; its caption is found through the
        // row that holds both.
        QLabel* caption = f.findChild<QLineEdit*>("fld0")->parentWidget()->findChild<QLabel*>();
        // The limit is 400 pixels at scale 1, or 600 at scale 1.5. The text ends in an ellipsis
        // character, not three dots.
        EXPECT_EQ(caption->width(), qRound(400 * PixelsToScale(f.logicalDpiX())));
        EXPECT_TRUE(caption->text().endsWith(QChar(0x2026)));
        f.btnCancel->click();
    });
}

// The browser list names its two fixed entries in the active language and stores them by the
// names the settings know.
TEST_F(EditorTest, TheBrowserListShowsItsFixedEntriesInTheActiveLanguage)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("b");
    e->SetCustomBrowser("<System Default>");
    Reload();
    e = Find("b");
    {
        // German applies only within this block, so the reload and the last check run after the
        // scope has ended.
        const fl::test::TLanguageScope german(langGerman);
        EXPECT_TRUE(Modify(e, [](TfrmNewModPasswd& f) {
            EXPECT_EQ(f.cbBrowser1->currentText(), QStringLiteral("<Systemstandard>"));
            EXPECT_EQ(f.cbBrowser1->findText(QStringLiteral("<System Default>")), -1);
            EXPECT_EQ(f.cbBrowser1->findText(QStringLiteral("<Internal Browser>")), -1);
            const int internal = f.cbBrowser1->findText(QStringLiteral("<Interner Browser>"));
            // Index 0 is the system default and -1 means not found, so the internal browser must
            // be above 0.
            ASSERT_GT(internal, 0);
            f.cbBrowser1->setCurrentIndex(internal);
            f.btnOK->click();
        }));
    }
    Reload();
    // The German text was chosen, yet the stored name is the untranslated one, which keeps the
    // file independent of the language.
    EXPECT_EQ(Find("b")->CustomBrowser(), QStringLiteral("<Internal Browser>"));
}

TEST_F(EditorTest, OtherPagesLoadAndWriteBack)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    e->SetURLs({"a.example", "b.example"});
    e->SetWndTitle("Login page");
    e->SetParamStr("-p");
    e->SetTemplate("<PASS><ENTER>");
    e->SetACM(acKbd);
    e->SetDoNotAddon(true);
    e->SetSafeMode(true);
    // A name missing from the list selects index 0, and OK then stores an empty name in its place.
    e->SetCustomBrowser("No such browser");
    e->SetWarnMsg("mind");
    e->SetWarnLvl(2);
    Reload();
    e = Find("e");
    EXPECT_TRUE(Modify(e, [](TfrmNewModPasswd& f) {
        EXPECT_EQ(f.lbURLs->count(), 2);
        EXPECT_EQ(f.cbWndTitle->currentText(), "Login page");
        EXPECT_EQ(f.edtParamStr->text(), "-p");
        EXPECT_TRUE(f.ckbAutoComplete->isChecked());
        EXPECT_EQ(f.cbAutoComplete->currentText(), "<PASS><ENTER>");
        EXPECT_EQ(f.cbACM->currentIndex(), int(acKbd));
        EXPECT_EQ(f.cbBrowser1->currentIndex(), 0); // unknown browser: the default
        // The check box says the opposite of the stored flag: DoNotAddon true shows as unchecked,
        // and checking it stores false.
        EXPECT_FALSE(f.chkDoAddon->isChecked());
        EXPECT_TRUE(f.chkSafeMode->isChecked());
        EXPECT_TRUE(f.chkShowWarning->isChecked());
        // The buttons count from 1 and the stored level from 0: level 2 is button 3, and button 1
        // stores 0.
        EXPECT_TRUE(f.rbWarningLevel3->isChecked());
        EXPECT_EQ(f.cbKeepHistory->currentIndex(), 2);
        f.lbURLs->addItem("c.example");
        // Clearing this box empties the template on OK, even though its text is left alone.
        f.ckbAutoComplete->setChecked(false);
        f.chkDoAddon->setChecked(true);
        f.chkMarkAsSafe->setChecked(true);
        f.rbWarningLevel1->setChecked(true);
        f.cbKeepHistory->setCurrentIndex(1);
        f.btnOK->click();
    }));
    Reload();
    e = Find("e");
    EXPECT_EQ(e->URLs(), QStringList({"a.example", "b.example", "c.example"}));
    EXPECT_EQ(e->Template(), "");
    // The script does not touch cbACM, yet acKbd is gone once auto-complete has been switched off.
    EXPECT_EQ(e->ACM(), acDefault);
    EXPECT_EQ(e->CustomBrowser(), "");
    EXPECT_FALSE(e->DoNotAddon());
    EXPECT_TRUE(e->MarkAsSafe());
    EXPECT_EQ(e->WarnMsg(), "mind");
    EXPECT_EQ(e->WarnLvl(), 0);
    EXPECT_EQ(e->KeepHistory(), 1);
}

TEST_F(EditorTest, SeamAndInsertRight)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    // Starts from an empty registration, whatever ran before.
    SetEntryEditors({});
    // Missing registration is a wiring fault, never a message.
    EXPECT_THROW(EntryEditors().ModifyEntry(nullptr, &view, e, false), std::logic_error);
    EXPECT_TRUE(Messages.isEmpty());
    RegisterEntryEditors();
    bool shown = false;
    // Run is used with the registered routine, since Modify would call ModifyEntry directly and
    // bypass the registration.
    EXPECT_TRUE(Run([&](TfrmNewModPasswd& f) { shown = true; f.btnOK->click(); },
                    [&] { return EntryEditors().ModifyEntry(nullptr, &view, e, false); }));
    EXPECT_TRUE(shown);
    // The registration outlives the test, so it is emptied again.
    SetEntryEditors({});

    // Without the right to add at the top level the editor does not open and says nothing.
    db->CanInsert = false;
    Messages.clear();
    // The flag is still true from the run above and must be cleared, or it could not show that the
    // script was not called.
    shown = false;
    EXPECT_FALSE(AddNew(db->Passwords().AddEntry(icPassword), [&](TfrmNewModPasswd& f) { shown = true; f.btnOK->click(); }));
    EXPECT_FALSE(shown);
    EXPECT_TRUE(Messages.isEmpty());
}
