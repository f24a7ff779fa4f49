// The database properties dialog: each control loaded, changed and stored (and the same after a
// save and reopen), the counters and captions, read-only mode, the deletions, the character-type
// rule and a database on the enterprise server.
#include "ToolTestEnv.h"

#include "../support/SettingsGuard.h"
#include "model/flPassFileIO.h"
#include "services/flSettingsContainer.h"
#include "tooldialogs/flBackupCopy.h"
#include "tooldialogs/flFileProperties.h"
#include "../support/FilePropsDialog.h"
#include "editor/flGroupProperties.h"
#include "editor/flImagesEditor.h"
#include "editor/flListEditor.h"
#include "model/FileFunctions.h"
#include "model/flProtectedValues.h"
#include "server/flManager.h"
#include "platform/flDateTime.h"
#include "storage/flIntProfile.h"
#include <QDialog>
#include <QDir>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

namespace {

// Plays the server for the dialog: it counts the UpdateDatabase calls and answers with Accept, so
// a test can see that an update was sent and can have it refused. SetUp installs it as the editing
// manager.
class PropsManager : public ToolManager {
public:
    int Updates = 0;
    bool Accept = true;
    bool UpdateDatabase(const TCurFile&, TPassFile*) override
    {
        ++Updates;
        return Accept;
    }
};

class FilePropertiesTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        SetEditingManager(&props);
        // The list of ignored sites belongs to the settings shared by the whole process, so it is
        // kept here and put back in TearDown. Without that, the sites set by the server test would
        // show up in later tests.
        SavedSites = SettingsContainer().SitesToIgnoreStatic;
        File = dir.filePath(QStringLiteral("Work.frld"));
        // The two names start out equal, and nothing is written to the path here. A test that
        // needs a file on disk creates it itself; until then the dialog finds no size.
        view.Cur.DisplayFileName = view.Cur.LocalFileName = File;
        db->FingerPrint = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    }
    void TearDown() override
    {
        SettingsContainer().SitesToIgnoreStatic = SavedSites;
        ToolTest::TearDown();
    }
    // Opens the dialog on the page, lets the action work and presses OK (or Cancel).
    bool Run(int page, std::function<void(TfrmFileProps*)> action, bool ok = true)
    {
        // The handler has to be in place before ExecuteFileProperties, which does not return until
        // the dialog is closed, and it is the handler that closes it. A failed ASSERT inside the
        // action leaves just the action, so the dialog still gets its accept or reject.
        OnProps([action, ok](TfrmFileProps* d) {
            action(d);
            ok ? d->accept() : d->reject();
        });
        // The result is true after an accepted OK and false when the server refuses the update,
        // which is why some tests check it and others drop it.
        return ExecuteFileProperties(&view, page);
    }
    TInfo2Item* WithAttachment(const QString& name, int bytes)
    {
        // The new entry is returned so that a caller can go on with it, for example hang a second
        // attachment on it.
        TInfo2Item* e = Entry(name);
        TAttachment* a = e->Attachments().Add();
        a->Data = QByteArray(bytes, 'x');
        return e;
    }

    PropsManager props;
    TStorageLocationsGuard locations;
    QStringList SavedSites;
    QString File;
};

TEST_F(FilePropertiesTest, EachControlIsLoadedChangedAndStoredAndSurvivesAReopen)
{
    // These starting values differ from what the rows set later, so a control that is not loaded
    // or not stored shows up as a wrong value. MaxHistory, for instance, goes from 7 to 20.
    db->Comments = QStringLiteral("old comment");
    db->KeepHistory = true;
    db->MaxHistory = 7;
    db->RecycleKeepNumber = 500;
    db->PolicyExcludeBad = true;
    db->PolicyExcludeBadChars = QStringLiteral("lI1O0");
    // Each kind of entry is one bit, and here all 31 lower bits are set, so the boxes start
    // checked. Unchecking chkKinds[3] takes away 1 << 3 = 8, which leaves 0x7FFFFFF7.
    db->InfoClasses = 0x7FFFFFFF;
    db->SitesToIgnore = {QStringLiteral("a.example")};
    // Load and Change run one after the other in the open dialog. Stored runs after OK, on the
    // database in memory and again on the reopened one, so it may look at nothing but its
    // argument.
    struct Row {
        const char* Control;
        std::function<void(TfrmFileProps*)> Load; // checks the loaded state
        std::function<void(TfrmFileProps*)> Change;
        std::function<void(const TPassFile&)> Stored;
    };
    const std::vector<Row> rows = {
        {"notes", [](TfrmFileProps* d) { EXPECT_EQ(d->memComments->toPlainText(), "old comment"); },
         [](TfrmFileProps* d) {
             d->memComments->setPlainText(QStringLiteral("new comment"));
             d->memHint->setPlainText(QStringLiteral("a hint"));
         },
         [](const TPassFile& f) {
             EXPECT_EQ(f.Comments, "new comment");
             EXPECT_EQ(f.Hint, "a hint");
         }},
        {"history", [](TfrmFileProps* d) { EXPECT_EQ(d->seMaxHistory->value(), 7); },
         [](TfrmFileProps* d) {
             // The 25 lies beyond the maximum of the spin box, which Qt cuts to the limit, so 20
             // is what gets stored.
             d->seMaxHistory->setValue(25); // the box keeps 1 to 20
         },
         [](const TPassFile& f) {
             EXPECT_TRUE(f.KeepHistory);
             EXPECT_EQ(f.MaxHistory, 20);
         }},
        {"recycle bin", [](TfrmFileProps* d) {
             // The two radio buttons share one field with the maximum: 500 loads as "move to bin"
             // with 500 in the box, and choosing immediate deletion stores 0.
             EXPECT_TRUE(d->rbMoveToBin->isChecked());
             EXPECT_EQ(d->seRecycleKeep->value(), 500);
         },
         [](TfrmFileProps* d) { d->rbDeleteImmediately->setChecked(true); },
         [](const TPassFile& f) { EXPECT_EQ(f.RecycleKeepNumber, 0); }},
        {"policy", [](TfrmFileProps* d) { EXPECT_TRUE(d->chkExcludeChars->isChecked()); },
         [](TfrmFileProps* d) {
             d->seMinLength->setValue(14);
             d->rbAllSelected->setChecked(true);
             d->chkSpecial->setChecked(false);
             d->chkExcludeChars->setChecked(false);
             // This text is typed after the box was unchecked, and it must not be stored. The
             // database keeps its former characters, and PolicyExcludeBad alone says that they are
             // not in use.
             d->edtExcludeChars->setText(QStringLiteral("typed but unchecked"));
             d->chkPasswordsHidden->setChecked(false);
         },
         [](const TPassFile& f) {
             EXPECT_EQ(f.PolicyMinLength, 14);
             EXPECT_FALSE(f.PolicyIncludeAtLeast);
             // The character types are bits, and 7 = 1 + 2 + 4 stands for the three that stay
             // checked once the special symbols are off.
             EXPECT_EQ(f.PolicySelectedGroups, 7);
             EXPECT_FALSE(f.PolicyExcludeBad);
             EXPECT_EQ(f.PolicyExcludeBadChars, "lI1O0");
             // The field has the opposite sense of the box: unchecking "passwords hidden" stores
             // true.
             EXPECT_TRUE(f.LastShowEditPass);
         }},
        {"entry kinds", [](TfrmFileProps* d) { EXPECT_TRUE(d->chkKinds[3]->isChecked()); },
         [](TfrmFileProps* d) { d->chkKinds[3]->setChecked(false); },
         [](const TPassFile& f) { EXPECT_EQ(f.InfoClasses, 0x7FFFFFF7u); }},
        {"compression", [](TfrmFileProps* d) { EXPECT_FALSE(d->chkCompressed->isChecked()); },
         [](TfrmFileProps* d) { d->chkCompressed->setChecked(true); },
         [](const TPassFile& f) { EXPECT_TRUE(f.Compressed); }},
        {"backup", [](TfrmFileProps* d) { EXPECT_FALSE(d->chkAutoBackup->isChecked()); },
         [](TfrmFileProps* d) {
             d->chkAutoBackup->setChecked(true);
             d->seInterval->setValue(3);
             d->chkLocal->setChecked(true);
             d->edtBackupPath->setText(QStringLiteral("/backups"));
         },
         [](const TPassFile& f) {
             EXPECT_EQ(f.BackupInterval, 3);
             EXPECT_EQ(f.BackupPath, "/backups");
             // A local folder alone was chosen. This field names a storage location picked from
             // the list, so it has to stay empty.
             EXPECT_TRUE(f.BackupDisplayName.isEmpty());
         }},
    };
    // The rows all work in one dialog and one OK, so a control whose storing overwrites the value
    // of another is noticed too. The page number also decides the help keyword.
    EXPECT_TRUE(Run(2, [&](TfrmFileProps* d) {
        EXPECT_EQ(d->property("HelpKeyword").toString(), "file-properties-advanced");
        for (const Row& r : rows) {
            SCOPED_TRACE(r.Control);
            r.Load(d);
            r.Change(d);
        }
    }));
    TKey256 key{};
    key.fill(7);
    SavePassFileToFile(File, key, *db);
    std::unique_ptr<TPassFile> reopened = LoadDatabaseFile(File, ftFRLD, key);
    // The loop below dereferences the reopened database, so the test must end here if loading
    // failed.
    ASSERT_NE(reopened, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Control);
        // The first check shows that OK stored the value, the second that the file carries it. If
        // just the second fails, the fault lies in saving or loading and not in the dialog.
        r.Stored(*db);
        r.Stored(*reopened);
    }
    // Reopened in the mode "Delete entries immediately" the maximum is disabled.
    db.swap(reopened);
    // The view holds a plain pointer, which after the swap would still lead to the old database.
    // That one now lives in "reopened" until the test ends.
    view.File = db.get();
    Run(2, [](TfrmFileProps* d) {
        EXPECT_TRUE(d->rbDeleteImmediately->isChecked());
        EXPECT_FALSE(d->seRecycleKeep->isEnabled());
    }, false);
}

TEST_F(FilePropertiesTest, UncheckedKindClearsOnlyItsBit)
{
    // Bit 5 starts cleared (0x7FFFFFDF). Checking its box brings it back and unchecking box 0
    // takes bit 0 away, which gives 0x7FFFFFFE.
    db->InfoClasses = 0x7FFFFFFF & ~(1u << 5);
    Run(5, [](TfrmFileProps* d) {
        EXPECT_FALSE(d->chkKinds[5]->isChecked());
        // There are 14 boxes for 31 set bits. The bits without a box must come through OK
        // unchanged, so the mask may not be rebuilt from the boxes alone.
        EXPECT_EQ(int(d->chkKinds.size()), 14);
        d->chkKinds[5]->setChecked(true);
        d->chkKinds[0]->setChecked(false);
    });
    EXPECT_EQ(db->InfoClasses, 0x7FFFFFFEu);
}

TEST_F(FilePropertiesTest, CountersCaptionsAndFileFacts)
{
    TInfo2Item* folder = Folder(QStringLiteral("Work"));
    Entry(QStringLiteral("Inner"), &folder->SubItems())->SetEDate(1000.0); // long expired
    // Both attachments hang on one entry, so the label has to count attachments and not entries.
    // Their sizes add up to 3000 + 2200 = 5200 bytes, a little over 5 * 1024, shown as 5 KB.
    WithAttachment(QStringLiteral("With two"), 3000)->Attachments().Add()->Data = QByteArray(2200, 'y');
    Entry(QStringLiteral("Plain"));
    // The binned entry must stay out of the count: the three passwords are "Inner", "With two" and
    // "Plain". "Inner" lies in the folder, so subfolders are counted as well.
    db->TrashCan().AddEntry(icPassword)->SetID(QStringLiteral("Binned"));
    db->IconItems().Add()->Name = QStringLiteral("one");
    Run(1, [&](TfrmFileProps* d) {
        EXPECT_EQ(d->lblContains->text(), "1 folder, 3 passwords [1 expired]");
        EXPECT_EQ(d->lblAttachments->text(), "2 (5 KB)");
        EXPECT_EQ(d->lblCustomIcons->text(), "1");
        EXPECT_EQ(d->windowTitle(), "Work.frld Properties");
        EXPECT_EQ(d->edtFileName->text(), "Work.frld");
        EXPECT_EQ(d->edtLocation->text(), dir.path());
        // Nothing has been written to the path yet, so there is no size to show.
        EXPECT_EQ(d->lblSize->text(), "Not available");
    }, false);
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 2560 bytes are exactly 2.5 KB. The expected text is built with QLocale, since the decimal
    // sign depends on the machine the test runs on.
    f.write(QByteArray(2560, 'z'));
    f.close();
    Run(0, [&](TfrmFileProps* d) {
        EXPECT_EQ(d->lblSize->text(), QStringLiteral("%1 KB").arg(QLocale().toString(2.5, 'f', 2)));
    }, false);

    // An internet database: the caption is the address, the location the address without the name.
    view.Cur.Location = flInternet;
    view.Cur.DisplayFileName = QStringLiteral("https://dav.example/dbs/Team.frld");
    Run(0, [&](TfrmFileProps* d) {
        EXPECT_EQ(d->windowTitle(), "https://dav.example/dbs/Team.frld Properties");
        EXPECT_EQ(d->edtFileName->text(), "Team.frld");
        EXPECT_EQ(d->edtLocation->text(), "https://dav.example/dbs/");
    }, false);
    view.Cur.Location = flDropbox;
    // The display name is still the web address from above, so this text has to come from the kind
    // of location and not from the name.
    Run(0, [&](TfrmFileProps* d) { EXPECT_EQ(d->edtLocation->text(), "Dropbox\\Apps\\Ferrolock Keep\\"); }, false);
}

TEST_F(FilePropertiesTest, ReadOnlyShowsAndChangesNothing)
{
    view.Cur.IsReadOnly = true;
    db->Comments = QStringLiteral("kept");
    Run(3, [](TfrmFileProps* d) {
        EXPECT_TRUE(d->windowTitle().endsWith(" [Read Only]"));
        EXPECT_TRUE(d->memComments->isReadOnly());
        EXPECT_FALSE(d->chkKeepHistory->isEnabled());
        EXPECT_FALSE(d->btnDeleteIcons->isEnabled());
        EXPECT_TRUE(d->btnOK->isEnabled());
        // Qt lets code change a read-only text box and a disabled check box. The controls
        // therefore really hold new values when OK is pressed, and the test shows that storing
        // itself is skipped, not just that the user cannot type.
        d->memComments->setPlainText(QStringLiteral("changed"));
        d->chkKinds[1]->setChecked(false);
    });
    EXPECT_EQ(db->Comments, "kept");
    EXPECT_EQ(db->InfoClasses, 0x7FFFFFFFu);
}

TEST_F(FilePropertiesTest, CharacterTypesKeepOneAndTheCountFollows)
{
    // One type is selected, the lowercase letters with the value 1, so unchecking it would leave
    // none.
    db->PolicySelectedGroups = 1;
    db->PolicyMinGroups = 1;
    Run(2, [this](TfrmFileProps* d) {
        // click() acts like a press by the user and emits clicked, which setChecked does not.
        d->chkLowercase->click();
        EXPECT_TRUE(d->chkLowercase->isChecked());
        EXPECT_EQ(Messages, QStringList{"At least one symbol type must be selected!"});
        d->chkDigits->click();
        d->seMinGroups->setValue(4);
        // Lowercase and digits are now selected, 1 + 4 = 5, so two types exist to choose from and
        // the 4 is cut to 2.
        EXPECT_EQ(d->seMinGroups->value(), 2);
    });
    EXPECT_EQ(db->PolicySelectedGroups, 5);
    EXPECT_EQ(db->PolicyMinGroups, 2);
}

TEST_F(FilePropertiesTest, DeletionsAskFirstAndHappenOnOk)
{
    TInfo2Item* e = WithAttachment(QStringLiteral("Doc"), 100);
    e->HistoryItems().AddEntry(icPassword)->SetID(QStringLiteral("old"));
    db->IconItems().Add()->Name = QStringLiteral("icon");
    for (int i = 0; i < 3; ++i)
        db->TrashCan().AddEntry(icPassword)->SetID(QStringLiteral("Binned %1").arg(i));
    // The order of the buttons is also the order of the questions expected in Messages.
    auto pressAll = [](TfrmFileProps* d) {
        for (QPushButton* b : {d->btnDeleteIcons, d->btnDeleteAttachments, d->btnDeleteHistory, d->btnEmptyBin})
            b->click();
    };
    // With No as the answer nothing may be marked for deletion, so even the OK that follows has to
    // leave the database whole.
    Answer = mrNo;
    Run(1, pressAll);
    EXPECT_EQ(Messages, (QStringList{"Are you sure you want to delete all the custom icons?",
                                     "Are you sure you want to delete all the attachments?",
                                     "Are you sure you want to delete all the history changes?",
                                     "Are you sure you want to permanently delete these 3 items?"}));
    EXPECT_EQ(db->IconsCount(), 1);
    EXPECT_EQ(e->AttachmentsCount(), 1);
    EXPECT_EQ(e->HistoryCount(), 1);
    EXPECT_EQ(db->TrashCan().Count(), 3);
    // Yes, then Cancel: still nothing.
    Answer = mrYes;
    Run(1, pressAll, false);
    EXPECT_EQ(db->IconsCount(), 1);
    EXPECT_EQ(db->TrashCan().Count(), 3);
    // The labels drop to zero as soon as the questions are answered, while the items themselves go
    // with OK. The cancelled round above shows that the answer alone removes nothing.
    Run(1, [&](TfrmFileProps* d) {
        pressAll(d);
        EXPECT_EQ(d->lblCustomIcons->text(), "0");
        EXPECT_EQ(d->lblAttachments->text(), "0 (0 KB)");
    });
    EXPECT_EQ(db->IconsCount(), 0);
    EXPECT_EQ(e->AttachmentsCount(), 0);
    EXPECT_EQ(e->HistoryCount(), 0);
    EXPECT_EQ(db->TrashCan().Count(), 0);
}

TEST_F(FilePropertiesTest, ServerDatabaseKeepsTheUsersSitesAndTellsTheServer)
{
    view.Server = true;
    view.Cur.Location = flFRDServer;
    view.Cur.DisplayFileName = QStringLiteral("flsrv://server/Team");
    // The two lists get different sites so that a mix-up is visible. For a server database the
    // editor must show and change the user's own list from the settings, and the list in the
    // database must stay as it is.
    db->SitesToIgnore = {QStringLiteral("db.example")};
    SettingsContainer().SitesToIgnoreStatic = {QStringLiteral("mine.example")};
    bool listEdited = false;
    // The handler is registered before the dialog opens because the editor is modal:
    // btnEditURLsClick returns once the handler has pressed OK in it.
    OnModal<TfrmIgnoreSites>([&listEdited](TfrmIgnoreSites* editor) {
        EXPECT_EQ(editor->windowTitle(), "Ignored Websites");
        EXPECT_EQ(editor->property("HelpKeyword").toString(), "ignored-websites");
        EXPECT_EQ(editor->Lines(), QStringList{"mine.example"});
        editor->edtSite->setText(QStringLiteral("new.example"));
        editor->acAdd->trigger();
        listEdited = true;
        editor->btnOk->click();
    });
    EXPECT_TRUE(Run(0, [](TfrmFileProps* d) {
        // Page 4 holds the backup settings, which are not offered for a server database.
        EXPECT_FALSE(d->PageControl->isTabVisible(4));
        EXPECT_FALSE(d->tsContent->isEnabled());
        EXPECT_FALSE(d->btnChangeAuth->isEnabled());
        d->btnEditURLsClick();
        // The label must follow as soon as the editor closes: the user's site plus the new one
        // make 2.
        EXPECT_EQ(d->lblIgnoredURLs->text(), "2");
    }));
    EXPECT_EQ(SettingsContainer().SitesToIgnoreStatic, (QStringList{"mine.example", "new.example"}));
    EXPECT_EQ(db->SitesToIgnore, QStringList{"db.example"});
    EXPECT_EQ(props.Updates, 1);

    props.Accept = false;
    props.Response = QStringLiteral("No right to change the database.");
    // Both lists collect over the whole test, so they are emptied to leave the texts of the
    // refusal alone.
    Captions.clear();
    Messages.clear();
    // Nothing is changed this time, yet OK still sends an update, so the count goes from 1 to 2.
    // The refusal makes the call return false, and the manager's Response becomes the message.
    EXPECT_FALSE(Run(0, [](TfrmFileProps*) {}));
    EXPECT_EQ(props.Updates, 2);
    EXPECT_EQ(Messages, QStringList{"No right to change the database."});
    EXPECT_EQ(Captions, QStringList{"Error updating the object on the server."});
    // The checks inside the editor handler count for nothing if it never ran, so the flag proves
    // that it did.
    EXPECT_TRUE(listEdited);
}

TEST_F(FilePropertiesTest, CreateBackupNeedsAPlaceAndSaysWhatHappened)
{
    // The copy is named after the time to the minute and the file, so a fixed clock makes the name
    // predictable.
    SetBackupClock([] { return fl::EncodeDateTime(2026, 3, 7, 9, 5, 0); });
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("bytes");
    f.close();
    const QString folder = dir.filePath(QStringLiteral("copies"));
    // The folder is created, but its subfolder "missing" is not, which the second attempt relies
    // on.
    QDir().mkpath(folder);
    Run(4, [&](TfrmFileProps* d) {
        EXPECT_FALSE(d->btnCreate->isEnabled());
        d->chkLocal->setChecked(true);
        EXPECT_FALSE(d->btnCreate->isEnabled()) << "an empty folder is no place";
        d->edtBackupPath->setText(folder);
        // A disabled button ignores click(), so the rest would fail with misleading messages if it
        // were not enabled here.
        ASSERT_TRUE(d->btnCreate->isEnabled());
        d->btnCreate->click();
        d->edtBackupPath->setText(folder + QStringLiteral("/missing"));
        // The button is enabled for a folder that does not exist. That is found out when the
        // backup is made and ends in an error message.
        d->btnCreate->click();
    }, false);
    EXPECT_EQ(Messages, (QStringList{
                            "Backup \"2026-03-07_09-05_Work.frld\" successfully created.",
                            "Error creating remote backup:\nThe backup folder \"" + folder +
                                "/missing\" does not exist or is no local folder."}));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/2026-03-07_09-05_Work.frld")));
    // The settings stored by the button stay although the dialog was cancelled.
    EXPECT_EQ(db->BackupPath, folder + QStringLiteral("/missing"));
    // The clock outlives the test, so the fixed one is taken out again.
    SetBackupClock({});
}

TEST_F(FilePropertiesTest, NewBackupLocationIsAddedAndSelected)
{
    bool profileShown = false;
    // Adding a location opens a second modal dialog from inside the first. This handler fills it
    // in and closes it, and after that btnAddStorage->click() returns.
    OnModal<TfrmInternetProfile>([&profileShown](TfrmInternetProfile* profile) {
        profileShown = true;
        EXPECT_TRUE(profile->FNewItem);
        // An internet server's fields are offered (a cloud location would show its sign-out).
        EXPECT_TRUE(profile->edtHost->isVisibleTo(profile));
        profile->edtTitle->setText(QStringLiteral("Office WebDAV"));
        profile->edtHost->setText(QStringLiteral("dav.example.org"));
        profile->btnOK->click();
    });
    Run(4, [](TfrmFileProps* d) {
        d->chkServer->setChecked(true);
        d->btnAddStorage->click();
        EXPECT_EQ(d->cbLocations->currentText(), "Office WebDAV");
    });
    EXPECT_TRUE(profileShown);
    // Items(0) below needs the new location to be there, and the count of 1 also shows that it was
    // added once.
    ASSERT_EQ(SettingsContainer().BackupLocations.Count(), 1);
    const TFileStorageItem* added = SettingsContainer().BackupLocations.Items(0);
    EXPECT_EQ(added->LocationID, 276u);
    EXPECT_EQ(added->Host, "dav.example.org");
    // An empty UUID would make the comparison below pass for a database that stored nothing. The
    // database refers to the location by its UUID and not by the title shown in the box.
    EXPECT_FALSE(added->UUID.isEmpty());
    EXPECT_EQ(db->BackupDisplayName, added->UUID);
}

TEST_F(FilePropertiesTest, TheDatabaseIconComesFromThePickerAndIsStoredOnOk)
{
    db->ImageIndex = 4;
    db->ImageCustom = false;
    bool pickerShown = false;
    OnModal<TfrmImageLstEditor>([&pickerShown](TfrmImageLstEditor* picker) {
        pickerShown = true;
        // The rows of the picker match the image index, so it must open on the icon the database
        // has now.
        EXPECT_EQ(picker->lvDefault->currentRow(), 4);
        ASSERT_GT(picker->lvDefault->count(), 12);
        picker->lvDefault->setCurrentRow(12);
        picker->bbnOk->click();
    });
    EXPECT_TRUE(Run(0, [](TfrmFileProps* d) { d->imgIconClick(); }));
    EXPECT_TRUE(pickerShown);
    EXPECT_EQ(db->ImageIndex, 12);
    EXPECT_FALSE(db->ImageCustom);
}

TEST_F(FilePropertiesTest, RemovingTheSecondPasswordNeedsTheCurrentOne)
{
    QString hash;
    TKey128 key{};
    // Hash and key are both filled in from the password. Just the hash goes into the database; the
    // key is held back until the second half, so the dialog has to ask for the password first.
    MakeSecondPassKey(QStringLiteral("never given in this run"), hash, key);
    db->Hash = hash;
    // The prompt for the current one is cancelled: the box stays checked, the hash stays.
    auto* timer = new QTimer(qApp);
    // The prompt runs its own event loop inside click(), so the test cannot go on to the next line
    // to close it. A timer still fires in that loop and looks for the prompt every 5 ms.
    timer->setInterval(5);
    bool asked = false;
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
        QWidget* modal = QApplication::activeModalWidget();
        // The properties dialog is modal as well and must not be closed here, so the timer waits
        // for a different one on top.
        if (modal && !qobject_cast<TfrmFileProps*>(modal)) {
            asked = true;
            timer->stop();
            timer->deleteLater();
            static_cast<QDialog*>(modal)->reject();
        }
    });
    timer->start();
    Run(6, [](TfrmFileProps* d) {
        EXPECT_TRUE(d->chkSecondEye->isChecked());
        d->chkSecondEye->click();
        EXPECT_TRUE(d->chkSecondEye->isChecked());
        EXPECT_TRUE(d->btnSecondEye->isEnabled());
    });
    EXPECT_TRUE(asked);
    EXPECT_EQ(db->Hash, hash);
    // A second password given but "Remove" cancelled keeps it as well.
    SecondPassKeyCache().Add(hash, key);
    Answer = mrCancel;
    Run(6, [](TfrmFileProps* d) {
        d->chkSecondEye->click();
        EXPECT_TRUE(d->chkSecondEye->isChecked());
    });
    EXPECT_EQ(db->Hash, hash);
    EXPECT_EQ(Messages.last(), "Remove Second Password|The Second Password is used to prevent uncontrolled access to "
                               "sensitive information of this entry. If you remove your Second Password, this entry "
                               "will be accessible in normal mode.");
}

} // namespace
