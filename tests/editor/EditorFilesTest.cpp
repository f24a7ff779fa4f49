// The editor's Attachments and Files pages and the certificate rows.
#include "FilesTestEnv.h"

#include "editor/flNewModPasswordFiles.h"
#include "model/flAttachments.h"
#include "model/flFields.h"
#include "services/flUtilities.h"
#include "shell/flLastUsedEntry.h"
#include "editor/flViewer.h"

#include <QAction>
#include <QBuffer>
#include <QScopeGuard>
#include <QThread>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QDropEvent>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Joins two string literals at compile time, so FL_TEST_DATA_DIR has to be a quoted literal and
// not a variable.
QString Fixture(const char* name) { return QStringLiteral(FL_TEST_DATA_DIR "/certificates/") + QLatin1String(name); }

} // namespace

// Runs each case through a whole editing session: the add action takes the file in ToOpen, OK
// confirms, and the entry is inspected afterwards. The session ends with true even when the file
// was refused, because a refusal leaves the editor open and usable.
TEST_F(EditorFilesTest, AddKeepsTheSizeLimitAndRefusesServerDatabases)
{
    const QString deprecated = QStringLiteral("Attachments are deprecated and cannot exceed 250 KB in size. Please use "
                                              "instead of attachments the new entry type \"Document\".");
    const QString server = QStringLiteral("Attachments not supported on the Server anymore! Please replace them with "
                                          "the new entry type \"Document\".");
    struct Case {
        const char* what;
        qint64 size;
        TFileLocation location;
        int added;
        QString message;
    };
    // The limit is inclusive: a file of kMaxAttachmentSize bytes is taken and one more byte is
    // refused. The server case uses 10 bytes, so its size cannot be the reason for the refusal.
    const Case cases[] = {
        {"exactly the limit", kMaxAttachmentSize, flLocal, 1, {}},
        {"one byte more", kMaxAttachmentSize + 1, flLocal, 0, deprecated},
        {"server database", 10, flFRDServer, 0, server},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.Cur.Location = c.location;
        // The whole list is compared below, so messages of the previous case must not remain in
        // it.
        Messages.clear();
        ToOpen = {MakeFile(QStringLiteral("in/add.bin"), c.size, 'z')};
        TInfo2Item* e = EntryWith({});
        EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
            Pages(f).acAddEntry->trigger();
            f.btnOK->click();
        }));
        // Stops the test on a wrong count, since Items(0) is read next and needs an attachment to
        // exist.
        ASSERT_EQ(e->AttachmentsCount(), c.added);
        // With no message the join gives an empty string, which compares equal to the null QString
        // that the accepted case holds.
        EXPECT_EQ(Messages.join("\n"), c.message);
        if (c.added) {
            const TAttachment* a = e->Attachments().Items(0);
            EXPECT_EQ(a->FileName, "add.bin");
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            a->SaveToStream(out);
            EXPECT_EQ(out.data(), QByteArray(c.size, 'z'));
        }
    }
    // The last case left the location on the server, where the drop below would be refused
    // whatever the size of the files.
    view.Cur.Location = flLocal;

    // A drop takes a larger file and skips folders; a second copy of a name is a second attachment.
    const QString big = MakeFile(QStringLiteral("in/big.bin"), kMaxAttachmentSize + 1);
    TInfo2Item* e = EntryWith({});
    EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        // Three paths give two rows: the folder is skipped, and the same oversized file counts
        // twice. The size limit of the add action does not apply here.
        Pages(f).DropFilesOnAttachments({big, dir.filePath("in"), big});
        EXPECT_EQ(f.lvAttachments->topLevelItemCount(), 2);
        f.btnOK->click();
    }));
    EXPECT_EQ(e->AttachmentsCount(), 2);
}

// Lets "two.txt" collide with a file already in the target folder and checks what each answer
// leaves on disk, what the closing message counts and where the attachments point afterwards.
TEST_F(EditorFilesTest, ExtractAsksBeforeReplacingAndCountsWhatItWrote)
{
    struct Case {
        const char* what;
        int answer;
        // Names that must be on disk after the run, without "two.txt", which is there beforehand
        // in both cases.
        QStringList written;
        QString title;
    };
    // "one.txt" is written before the question about "two.txt" comes up. Cancel therefore keeps it
    // and counts 1, while "three.txt" is never reached; No goes on to "three.txt" and counts 2.
    const Case cases[] = {
        {"No skips the second", mrNo, {"one.txt", "three.txt"}, "2 attachments have been saved on disk."},
        {"Cancel ends the walk", mrCancel, {"one.txt"}, "1 attachment has been saved on disk."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, otherwise the files of the first run would raise further
        // questions in the second.
        QTemporaryDir out;
        Folder = out.path();
        // The text differs from the attachment's content, so an overwrite would show.
        WriteAll(out.filePath("two.txt"), "kept");
        TInfo2Item* e = EntryWith({"one.txt", "two.txt", "three.txt"});
        Messages.clear();
        // Answers are used up in order: the first goes to the replace question, the second to the
        // closing message.
        Answers = {c.answer, mrOk};
        EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
            SelectAll(f.lvAttachments);
            Pages(f).acSaveToFile->trigger();
            f.btnOK->click();
        }));
        ASSERT_EQ(Messages.size(), 2);
        EXPECT_EQ(Messages[0], QStringLiteral("Do you want to replace the existing file \"%1\"?").arg(out.filePath("two.txt")));
        // A recorded message holds its title and its text with "|" between them. Matching the
        // title up to the bar leaves the text open.
        EXPECT_TRUE(Messages[1].startsWith(c.title + "|")) << Messages[1].toStdString();
        EXPECT_EQ(ReadAll(out.filePath("two.txt")), "kept");
        for (const QString& name : c.written) {
            // EntryWith gives each attachment its own name as content, so a mix-up between files
            // would show here.
            EXPECT_EQ(ReadAll(out.filePath(name)), name.toUtf8());
            // The mask 0x7777 covers the read, write and execute bits of owner, user, group and
            // others. Equality with the four listed bits, 0x6600, thus also proves that group and
            // others have no access and nothing is executable.
            EXPECT_EQ(QFileInfo(out.filePath(name)).permissions() & 0x7777,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        }
        // The extra one is the untouched "two.txt"; a leftover temporary file would break the
        // count.
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), c.written.size() + 1);
        // The written ones now point at the chosen folder.
        EXPECT_EQ(QDir::cleanPath(ExpandLocationPath(e->Attachments().Items(0)->OriginalPath)), out.path());
    }
}

// Extracts attachments whose names try to climb out of the target, then looks at the target and at
// both folders above it.
TEST_F(EditorFilesTest, ExtractNeverWritesOutsideTheChosenFolder)
{
    QTemporaryDir root;
    // The target lies two levels below the temporary root, so a file that climbed up would still
    // land where the test can find it and be removed with it.
    const QString inner = root.filePath("a/b");
    QDir().mkpath(inner);
    Folder = inner;
    // Expected results: "../a" becomes "a", "x/../../b" becomes "b" and "..\c" becomes "c", so a
    // backslash separates parts too. ".." leaves no usable name.
    TInfo2Item* e = EntryWith({"../a", "x/../../b", "..", "..\\c"});
    Answers = {mrOk};
    EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        SelectAll(f.lvAttachments);
        Pages(f).acSaveToFile->trigger();
        f.btnOK->click();
    }));
    // The names are cut to their last part; ".." is no file name and fails alone.
    QStringList all;
    // The listing does not descend, and it leaves out folders, so the folder "a" itself does not
    // count as a stray file.
    for (const QFileInfo& fi : QDir(root.path()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        all << fi.fileName();
    EXPECT_TRUE(all.isEmpty()) << all.join(",").toStdString();
    // An uncut "../a" would end up exactly here, one level above the target.
    EXPECT_TRUE(QDir(root.filePath("a")).entryList(QDir::Files).isEmpty());
    QStringList written = QDir(inner).entryList(QDir::Files);
    written.sort();
    EXPECT_EQ(written, QStringList({"a", "b", "c"}));
    // One failure out of four names: the error is reported for that attachment and the others are
    // still written.
    EXPECT_TRUE(Messages.filter("Error saving attachment.\n").size() == 1) << Messages.join("\n").toStdString();
    EXPECT_TRUE(Messages.last().startsWith("3 attachments have been saved on disk."));
}

// Erases the original of one of two attachments. The file on disk goes, while the attachment stays
// in the entry and its row changes colour.
TEST_F(EditorFilesTest, EraseDeletesTheOriginalsAndKeepsRedRows)
{
    QTemporaryDir out;
    WriteAll(out.filePath("one.txt"), "1");
    WriteAll(out.filePath("two.txt"), "2");
    TInfo2Item* e = EntryWith({"one.txt", "two.txt"});
    // The path is a folder ending in a slash; the attachment's file name is appended to it to find
    // the original.
    for (const auto& a : e->Attachments())
        a->OriginalPath = out.path() + "/";
    QColor colourBefore, colourAfter;
    // Starts as true so that the check below fails if the script never reached the assignment.
    bool eraseEnabledAfter = true;
    Answers = {mrYes, mrOk};
    TickVerification = true;
    EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        colourBefore = f.lvAttachments->topLevelItem(0)->foreground(0).color();
        // Selecting a single row is what "two.txt" depends on: its original has to survive.
        f.lvAttachments->topLevelItem(0)->setSelected(true);
        EXPECT_TRUE(Pages(f).acEraseFile->isEnabled());
        Pages(f).acEraseFile->trigger();
        EXPECT_EQ(f.lvAttachments->topLevelItemCount(), 2);
        colourAfter = f.lvAttachments->topLevelItem(0)->foreground(0).color();
        // The row is still selected, but its original is gone, so there is nothing left to erase
        // and the action must be off.
        eraseEnabledAfter = Pages(f).acEraseFile->isEnabled();
        f.btnOK->click();
    }));
    EXPECT_EQ(e->AttachmentsCount(), 2);
    EXPECT_FALSE(QFileInfo::exists(out.filePath("one.txt")));
    EXPECT_TRUE(QFileInfo::exists(out.filePath("two.txt")));
    // Navy marks a row whose original is on disk, red one whose original has been erased.
    EXPECT_EQ(colourBefore, QColor(0, 0, 128));
    EXPECT_EQ(colourAfter, QColor(Qt::red));
    EXPECT_FALSE(eraseEnabledAfter);
    ASSERT_EQ(Messages.size(), 2);
    // The question names the full path, not only the caption.
    EXPECT_EQ(Messages[0], QStringLiteral("Are you sure you want to delete the selected file(s) from disk?|File \"%1\" will "
                                          "be deleted.")
                               .arg(out.filePath("one.txt")));
    EXPECT_EQ(Messages[1], "1 file has been deleted from disk.|" + out.filePath("one.txt"));
}

// Deletes once with Cancel and once with OK to show when the entry itself changes, then opens the
// attachment that is left.
TEST_F(EditorFilesTest, DeleteAndOpenWorkOnTheWorkingCopy)
{
    TInfo2Item* e = EntryWith({"one.txt", "two.txt", "three.txt"});
    // Cancel drops the deletion with the working copy.
    Answers = {mrYes};
    EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        f.lvAttachments->topLevelItem(0)->setSelected(true);
        f.lvAttachments->topLevelItem(2)->setSelected(true);
        Pages(f).acDeleteEntry->trigger();
        EXPECT_EQ(f.lvAttachments->topLevelItemCount(), 1);
        // The first answer went to the delete question, so a new one is needed for the question
        // that Cancel asks about unsaved changes.
        Answers = {mrYes}; // discard the changes
        f.btnCancel->click();
    }) == false);
    EXPECT_EQ(e->AttachmentsCount(), 3);
    Answers = {mrYes};
    EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        // The selected rows are not neighbours: removing the first shifts the other, and a
        // deletion by stale positions would take the wrong attachment.
        f.lvAttachments->topLevelItem(0)->setSelected(true);
        f.lvAttachments->topLevelItem(2)->setSelected(true);
        Pages(f).acDeleteEntry->trigger();
        f.btnOK->click();
    }));
    ASSERT_EQ(e->AttachmentsCount(), 1);
    EXPECT_EQ(e->Attachments().Items(0)->FileName, "two.txt");
    // The list has not been cleared since the start, so this is the question from the cancelled
    // session.
    EXPECT_EQ(Messages.first(), "Are you sure you want to delete the selected entries?|2 attachments will be deleted.");

    // Open: without an original folder the copy goes to the private folder, 0600, and is handed
    // to the desktop.
    Messages.clear();
    Answers = {mrOk};
    EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        // Row 0 is "two.txt" now, the one attachment that survived the deletion.
        f.lvAttachments->topLevelItem(0)->setSelected(true);
        Pages(f).acOpenEntry->trigger();
        f.btnOK->click();
    }));
    ASSERT_EQ(Opened.size(), 1);
    // HandOverFolder() ends in a slash and absolutePath() does not, hence the added one.
    EXPECT_EQ(QFileInfo(Opened[0]).absolutePath() + "/", HandOverFolder());
    EXPECT_EQ(ReadAll(Opened[0]), "two.txt");
    // 0x0077 masks the bits of group and others in Qt's permission flags; zero means that neither
    // has access.
    EXPECT_EQ(QFileInfo(Opened[0]).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(HandOverFolder()).permissions() & 0x0077, 0);
    EXPECT_TRUE(Messages.first().contains("File \"two.txt\" will be extracted to:")) << Messages.join("\n").toStdString();
    WipeHandOverFolder();
    EXPECT_FALSE(QFileInfo::exists(Opened[0]));
}

// Opens an attachment entry and a link entry with Modify's last argument set to true. Actions that
// change the entry must be off while those that read from it stay on; both sessions end with
// Cancel and return false.
TEST_F(EditorFilesTest, ReadOnlyAllowsExtractOpenAndViewOnly)
{
    TInfo2Item* e = EntryWith({"one.txt"});
    TInfo2Item* file = db->Passwords().AddEntry(icEncryptedFile);
    file->SetID("links");
    // A link is a field with the file name as its name and the folder, ending in a slash, as its
    // value. The file is never created, which the missing-file checks below rely on.
    file->Fields().Add()->SetName("secret.frde");
    file->Fields()[file->Fields().Count() - 1]->SetValue(dir.path() + "/");
    // Collected by object name and compared as a whole, so a failure prints the complete set of
    // states.
    std::map<QString, bool> states;
    EXPECT_FALSE(Modify(e, [&](TfrmNewModPasswd& f) {
        f.lvAttachments->topLevelItem(0)->setSelected(true);
        TEditorFilePages& p = Pages(f);
        for (QAction* a : {p.acAddEntry, p.acDeleteEntry, p.acSaveToFile, p.acOpenEntry, p.acOpenInternal})
            states[a->objectName()] = a->isEnabled();
        auto* open = f.findChild<QToolButton*>("btnAttachOpen");
        ASSERT_NE(open, nullptr);
        states["btnAttachOpen"] = open->isEnabled();
        f.btnCancel->click();
    }, true));
    const std::map<QString, bool> expected{{"acAddEntry", false}, {"acDeleteEntry", false}, {"acSaveToFile", true},
                                           {"acOpenEntry", true},  {"acOpenInternal", true}, {"btnAttachOpen", true}};
    EXPECT_EQ(states, expected);
    // The second comparison covers the link actions alone, so the attachment states have to go
    // first.
    states.clear();
    EXPECT_FALSE(Modify(file, [&](TfrmNewModPasswd& f) {
        ASSERT_EQ(f.lvEncFiles->topLevelItemCount(), 1);
        // A link to a missing file: no time, no size, grey.
        QTreeWidgetItem* row = f.lvEncFiles->topLevelItem(0);
        EXPECT_EQ(row->text(2), "N/A");
        EXPECT_EQ(row->text(3), "N/A");
        // Taken from the palette and not fixed as a number, so the check holds under any theme.
        EXPECT_EQ(row->foreground(0).color(), QApplication::palette().color(QPalette::Disabled, QPalette::Text));
        row->setSelected(true);
        TEditorFilePages& p = Pages(f);
        for (QAction* a : {p.acEncFileAdd, p.acEncFileDelete, p.acEncFileDecrypt})
            states[a->objectName()] = a->isEnabled();
        f.btnCancel->click();
    }, true));
    // Decrypting stays available although the linked file is missing; its existence is not a
    // condition for the action.
    const std::map<QString, bool> links{{"acEncFileAdd", false}, {"acEncFileDelete", false}, {"acEncFileDecrypt", true}};
    EXPECT_EQ(states, links);
}

// Adds two links, starts each one and reads from a log what was run and with which arguments. An
// ordinary file goes to the file tools program, a self-decrypting one is run itself.
TEST_F(EditorFilesTest, LinksStartTheFileToolsWithThePathAsTheOnlyArgument)
{
    // A stand-in file tools program beside the client that records its arguments. Both stand-ins
    // write the log whole under another name and rename it, so a log that exists is complete.
    const QString log = dir.filePath("argv.log");
    const QString tool = TEditorFilePages::FileToolsProgram();
    // The script writes the number of arguments and then each argument on its own line. For a path
    // passed whole the log is "1", then the path; a path split at its space would give a higher
    // number. arg() fills in each %1 and leaves %s alone.
    WriteAll(tool, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
                       .arg(log)
                       .toUtf8());
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The space and the quotes in the folder name would break a command line put together as text.
    const QString folder = dir.filePath("my \"files\"") + "/";
    QDir().mkpath(folder);
    WriteAll(folder + "secret doc.frde", "x");
    // The capital extension shows that its case does not matter for recognising a program that
    // decrypts itself.
    const QString selfDecrypting = dir.filePath("tool.EXE");
    WriteAll(selfDecrypting, QStringLiteral("#!/bin/sh\necho self > '%1.part' && mv '%1.part' '%1'\n").arg(log).toUtf8());
    QFile::setPermissions(selfDecrypting, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    TInfo2Item* e = db->Passwords().AddEntry(icEncryptedFile);
    e->SetID("links");
    // Each link is a field of the entry, so this is also the row at which the first added link
    // will appear.
    const int fieldsBefore = e->Fields().Count();
    // The started program runs on its own, so the log is polled every 20 ms. After 30 s the wait
    // ends without an error and the comparison of the log fails instead.
    auto waitForLog = [&] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && !QFileInfo::exists(log))
            QThread::msleep(20);
    };
    struct Case {
        QString file;
        QByteArray expected;
    };
    const Case cases[] = {
        {folder + "secret doc.frde", "1\n" + (folder + "secret doc.frde").toUtf8() + "\n"},
        {selfDecrypting, "self\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Without this the wait would end at once on the log of the previous case.
        QFile::remove(log);
        ToOpen = {c.file};
        // This record is shared by the whole program; clearing it proves that the values checked
        // below come from this run.
        LastUsedEntry().Clear();
        EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
            Pages(f).acEncFileAdd->trigger();
            QTreeWidget* list = f.lvEncFiles;
            // A new link is appended, so the last row is the one just added, also in the second
            // case where the first link is already listed.
            QTreeWidgetItem* row = list->topLevelItem(list->topLevelItemCount() - 1);
            EXPECT_EQ(row->text(2) == "N/A", false);
            row->setSelected(true);
            Pages(f).acEncFileDecrypt->trigger();
            f.btnOK->click();
        }));
        waitForLog();
        EXPECT_EQ(ReadAll(log), c.expected);
        EXPECT_EQ(LastUsedEntry().EntryFingerPrint, e->FingerPrint());
        // The link is remembered by its bare file name, which is also the name of its field.
        EXPECT_EQ(LastUsedEntry().FileFieldName, QFileInfo(c.file).fileName());
    }
    EXPECT_EQ(e->Fields().Count(), fieldsBefore + 2);
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join("\n").toStdString();

    // A missing tool is reported with the system's text.
    QFile::remove(tool);
    EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        // This is the link to "secret doc.frde", which needs the removed tool. The self-decrypting
        // one would still start.
        f.lvEncFiles->topLevelItem(fieldsBefore)->setSelected(true);
        Pages(f).acEncFileDecrypt->trigger();
        f.btnOK->click();
    }));
    // The wording comes from the system and varies, so just the number of messages is checked.
    EXPECT_EQ(Messages.size(), 1);
}

// Loads a certificate in three file formats, then a private key, and follows each through the
// row's button, the expiry date, the viewing windows and the saved copy.
TEST_F(EditorFilesTest, CertificateRowsLoadExpiryViewAndSave)
{
    struct Case {
        const char* file;
        const char* password;
    };
    for (const Case& c : {Case{"cert.pem", ""}, Case{"cert.der", ""}, Case{"cert.p12", "p12-secret"}}) {
        SCOPED_TRACE(c.file);
        TInfo2Item* e = db->Passwords().AddEntry(icCertificate);
        e->SetID("cert");
        // Set before the editor opens, since the .p12 file needs a password; the other two have an
        // empty one.
        e->SetPass(QString::fromLatin1(c.password));
        ToOpen = {Fixture(c.file)};
        EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
            ASSERT_NE(f.edtCertificatePublic, nullptr);
            // Searched from the field's parent and not from the form, so that the button belongs
            // to this row.
            auto* view = f.edtCertificatePublic->parentWidget()->findChild<QToolButton*>("btnViewCertificate");
            ASSERT_NE(view, nullptr);
            EXPECT_FALSE(view->isEnabled());
            // The handler takes the row's text field as its argument, which tells it which of the
            // two files to load.
            Pages(f).LoadCertificateClick(f.edtCertificatePublic);
            EXPECT_TRUE(view->isEnabled());
            EXPECT_EQ(f.edtCertificatePublic->text(), c.file);
            f.btnOK->click();
        }));
        EXPECT_EQ(e->Attachments().Items(0)->FileName, c.file);
        // The date was never entered by the script; it comes from the loaded certificate, the same
        // for all three formats.
        EXPECT_EQ(fl::DateTimeToQDateTime(e->EDate()).date(), QDate(2036, 12, 10));
    }

    // The key goes into the private row without touching the date; saving writes it back 0600.
    TInfo2Item* e = db->Passwords().AddEntry(icCertificate);
    e->SetID("key");
    ToOpen = {Fixture("key.pem")};
    SaveAs = dir.filePath("saved.key");
    Answers = {mrOk};
    QString viewerTitle, certificateTitle;
    // Tick and date together, so one comparison shows that neither was touched.
    std::pair<bool, double> before, keyDate;
    EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        before = {f.dtExpiresOn->Checked(), f.dtExpiresOn->Date()};
        Pages(f).LoadCertificateClick(f.edtCertificatePrivate);
        // Read before the certificate is loaded further down, because that load does change the
        // date.
        keyDate = {f.dtExpiresOn->Checked(), f.dtExpiresOn->Date()};
        Pages(f).SaveCertificateClick(f.edtCertificatePrivate);
        // No certificate inside the key: it opens in the viewer.
        Pages(f).ViewCertificateClick(f.edtCertificatePrivate);
        // The viewer does not block, so it can be looked up once the call has returned. It has to
        // be closed here or it would outlive the test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* viewer = qobject_cast<TfrmViewer*>(w); viewer && viewer->isVisible()) {
                viewerTitle = viewer->windowTitle();
                viewer->close();
            }
        // A certificate opens in the certificate dialog, titled after the row.
        ToOpen = {Fixture("cert.der")};
        Pages(f).LoadCertificateClick(f.edtCertificatePublic);
        // The certificate dialog blocks until it is closed, so the check must be queued before the
        // call. It then runs inside the dialog's own event loop, notes the title and rejects the
        // dialog, which lets ViewCertificateClick return.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "frmCertificate" && w->isVisible()) {
                    certificateTitle = w->windowTitle();
                    static_cast<QDialog*>(w)->reject();
                }
        });
        Pages(f).ViewCertificateClick(f.edtCertificatePublic);
        f.btnOK->click();
    }));
    EXPECT_EQ(viewerTitle, "key.pem - Ferrolock Keep Internal Viewer");
    EXPECT_EQ(certificateTitle, "cert.der properties");
    EXPECT_EQ(keyDate, before);
    EXPECT_EQ(fl::DateTimeToQDateTime(e->EDate()).date(), QDate(2036, 12, 10)); // from the certificate
    EXPECT_EQ(ReadAll(SaveAs), ReadAll(Fixture("key.pem")));
    EXPECT_EQ(QFileInfo(SaveAs).permissions() & 0x0077, 0);
    EXPECT_TRUE(Messages.contains("Certificate \"saved.key\" saved to disk.|Note that the extracted file(s) will remain "
                                  "on the disk in unprotected form!"))
        << Messages.join("\n").toStdString();
}

// Checks both directions in one session: the files offered to a drag out of the list, and a drop
// from outside onto it.
TEST_F(EditorFilesTest, DragsCarryPrivateCopiesAndDropsAttach)
{
    TInfo2Item* e = EntryWith({"one.txt", "../two.txt"});
    const QString dropped = MakeFile(QStringLiteral("in/dropped.bin"), 10);
    QList<QUrl> urls;
    EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        SelectAll(f.lvAttachments);
        // The caller owns the returned data. It is freed at the end of the script, so the URLs are
        // copied out first.
        std::unique_ptr<QMimeData> data(Pages(f).DragData());
        urls = data->urls();
        // A drop from outside goes through the list's own events.
        QMimeData outside;
        outside.setUrls({QUrl::fromLocalFile(dropped), QUrl::fromLocalFile(dir.filePath("in"))});
        // Qt delivers drag and drop events of a scrolling view to its viewport, not to the view
        // itself.
        QWidget* target = f.lvAttachments->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &outside, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &outside, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // Two rows from the entry plus the dropped file; the folder dropped with it adds none.
        EXPECT_EQ(f.lvAttachments->topLevelItemCount(), 3);
        f.btnOK->click();
    }));
    ASSERT_EQ(urls.size(), 2);
    for (const QUrl& url : urls) {
        const QFileInfo copy(url.toLocalFile());
        // HandOverFolder() ends in a slash and absolutePath() does not, so this holds for copies
        // in a subfolder of it, not for ones directly inside.
        EXPECT_TRUE(copy.absolutePath().startsWith(HandOverFolder())) << copy.absoluteFilePath().toStdString();
        EXPECT_EQ(copy.permissions() & 0x0077, 0);
    }
    // The URLs follow the order of the rows, and "../two.txt" is cut to its last part as in an
    // extraction.
    EXPECT_EQ(QFileInfo(urls[1].toLocalFile()).fileName(), "two.txt");
    EXPECT_EQ(ReadAll(urls[0].toLocalFile()), "one.txt");
    EXPECT_EQ(e->AttachmentsCount(), 3);
    WipeHandOverFolder();
    EXPECT_FALSE(QFileInfo::exists(urls[0].toLocalFile()));
}

// Opens an attachment whose original already exists, once for each answer, and checks which copy
// is written and whether anything reaches the desktop.
TEST_F(EditorFilesTest, OpenAsksBeforeReplacingTheOriginal)
{
    struct Case {
        const char* what;
        int answer;
        bool inOriginal;
        bool opened;
    };
    // Yes overwrites the original and opens it there, No leaves it alone and opens a private copy,
    // Cancel writes and opens nothing.
    const Case cases[] = {
        {"Replace", mrYes, true, true},
        {"Temporary", mrNo, false, true},
        {"Cancel", mrCancel, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir original;
        WriteAll(original.filePath("one.txt"), "old copy");
        TInfo2Item* e = EntryWith({"one.txt"});
        e->Attachments().Items(0)->OriginalPath = original.path() + "/";
        Opened.clear();
        Messages.clear();
        Answers = {c.answer, mrOk};
        EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
            f.lvAttachments->topLevelItem(0)->setSelected(true);
            Pages(f).acOpenEntry->trigger();
            f.btnOK->click();
        }));
        ASSERT_FALSE(Messages.isEmpty());
        EXPECT_EQ(Messages.first(), "File \"one.txt\" exists in the original location.|Do you want to replace the "
                                    "existing file or open the attachment in a temporary folder?");
        EXPECT_EQ(ReadAll(original.filePath("one.txt")), c.inOriginal ? "one.txt" : "old copy");
        // Guards the index below and, for Cancel, proves that nothing was opened.
        ASSERT_EQ(Opened.size(), c.opened ? 1 : 0);
        if (c.opened) {
            EXPECT_EQ(QFileInfo(Opened[0]).absolutePath() + "/", c.inOriginal ? original.path() + "/" : HandOverFolder());
        }
    }
    WipeHandOverFolder();
}

// "Add attachment" starts in the user's documents, then in the folder of the file added last;
// never in the folder the program was started from.
TEST_F(EditorFilesTest, AddAttachmentStartsInTheDocumentsThenWhereTheLastCameFrom)
{
    // Makes the current folder dir.path(), which differs from each expected start folder, so a
    // dialog that fell back to it would be noticed.
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Restores the folder on each way out, including a failed ASSERT, so later tests do not run in
    // a removed directory.
    auto back = qScopeGuard([&] { QDir::setCurrent(started); });
    QStringList starts;
    // Records the start folder of each request and answers with ToOpen; an empty list stands for a
    // cancelled dialog.
    hooks.OpenFiles = [&](QWidget*, const QString& start, const QString&, bool) {
        starts << start;
        return ToOpen;
    };
    SetEditorFileHooks(hooks);
    TInfo2Item* e = EntryWith({});
    EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        ToOpen = {MakeFile(QStringLiteral("from/one.bin"), 10)};
        Pages(f).acAddEntry->trigger();
        ToOpen.clear(); // cancelled: the folder stays
        Pages(f).acAddEntry->trigger();
        ToOpen = {MakeFile(QStringLiteral("two.bin"), 10)};
        Pages(f).acAddEntry->trigger();
        f.btnOK->click();
    }));
    EXPECT_EQ(e->AttachmentsCount(), 2);
    // The first request precedes any added file, the second follows "from/one.bin", and the third
    // shows that the cancelled one changed nothing. No request follows "two.bin".
    EXPECT_EQ(starts, (QStringList{GetUserFilesFolder(), dir.filePath("from"), dir.filePath("from")}));
}
