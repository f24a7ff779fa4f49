// The document dialog on a local zip container: content round trip, the size limit, OK without
// changes, the edit round trip through the desktop's default program, and read-only mode.
#include "FilesTestEnv.h"

#include "editor/flDocumentEntry.h"
#include "model/flFields.h"
#include "platform/flDateTime.h"
#include "shell/flEditingSeams.h"

#include <QComboBox>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Adds to the base fixture a local, encrypted database file and helpers that run a script inside
// the document dialog. A test builds an entry with NewDocument, confirms it with RunNew, and
// reopens it with RunExisting to see what was really stored.
class DocumentTest : public EditorFilesTest {
protected:
    void SetUp() override
    {
        EditorFilesTest::SetUp();
        view.Cur.LocalFileName = dir.filePath("db.frle");
        view.Cur.FileType = ftFRLE;
        view.Cur.Key[0] = 9;
        view.Cur.EncType = etAES_CBC;
    }
    void TearDown() override
    {
        // The hook holds a function that captures this fixture, so it must be gone before the
        // fixture is.
        SetDocumentShownHook(nullptr);
        EditorFilesTest::TearDown();
    }
    // A new document entry as the view adds it for a chosen file.
    TInfo2Item* NewDocument(const QString& file)
    {
        // Fills in only what is known before the dialog opens: field 1 is the folder with its
        // trailing slash, field 2 the full path. Field 0 stays empty until the dialog is confirmed
        // and then holds the size in bytes.
        TInfo2Item* e = db->Passwords().AddEntry(icDocument);
        // The counter is padded to two digits and completes the last group to twelve characters,
        // so the first entry ends in D7E801. Entries of one test thereby get different
        // fingerprints.
        e->SetFingerPrint(QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8%1").arg(++counter, 2, 10, QLatin1Char('0')));
        e->SetID(QFileInfo(file).fileName());
        e->Fields().Resize(3);
        e->Fields()[1]->SetValue(QFileInfo(file).absolutePath() + "/");
        e->Fields()[2]->SetValue(file);
        return e;
    }
    // The hook has to be set before the call, since the script runs while the dialog is open. The
    // result is true when the dialog was confirmed.
    bool RunNew(TInfo2Item* e, std::function<void(TfrmDocumentEntry&)> script)
    {
        SetDocumentShownHook(Closing(script));
        return EditNewDocumentEntry(nullptr, &view, e);
    }
    bool RunExisting(TInfo2Item* e, std::function<void(TfrmDocumentEntry&)> script, bool readOnly = false)
    {
        SetDocumentShownHook(Closing(script));
        return ExecuteDocumentEntry(nullptr, &view, e, readOnly);
    }
    // Whatever the script leaves open is cancelled.
    std::function<void(TfrmDocumentEntry&)> Closing(std::function<void(TfrmDocumentEntry&)> script)
    {
        // The script is captured by value because the stored hook outlives this call.
        return [this, script](TfrmDocumentEntry& f) {
            script(f);
            // Without the reject, a script that fails to close the dialog would leave the test
            // waiting forever. StayedOpen lets a test tell this forced cancel from a button that
            // worked.
            if (f.isVisible()) {
                StayedOpen = true;
                f.reject();
            }
        };
    }
    int counter = 0;
};

// Gives repeatable bytes that are easy to compare: 7, 38, 69 and so on, wrapping after 255 to 30.
// As 31 is odd, 256 bytes in a row are all different, so shifted or swapped blocks show up. The
// product fits an int for n up to about 69 million.
QByteArray Pattern(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 31 + 7) & 0xFF);
    return b;
}

// A default program for text files in a private XDG tree: a script that appends a line, or
// one that leaves the file alone.
class ScopedDesktop {
public:
    ScopedDesktop(const QString& root, bool appends)
    {
        // The old values are saved before anything is overwritten. qgetenv gives a null array for
        // an unset variable and an empty one for a variable set to nothing, and the destructor
        // relies on that difference.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            Saved << qMakePair(QByteArray(name), qgetenv(name));
        QDir().mkpath(root + "/data/applications");
        QDir().mkpath(root + "/config");
        const QString script = root + "/editor.sh";
        // The pause makes the change arrive late. A dialog that read the copy right after starting
        // the program would miss the added line.
        WriteAll(script, appends ? "#!/bin/sh\nsleep 0.2\necho 'added line' >> \"$1\"\n" : "#!/bin/sh\nsleep 0.2\n");
        // The execute bit is required, because the desktop entry starts the script directly.
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // arg() replaces only the numbered marker %1. The %f stays in the text, where the desktop
        // entry needs it as the place for the file name.
        WriteAll(root + "/data/applications/fltest-editor.desktop",
                 QStringLiteral("[Desktop Entry]\nType=Application\nName=Test editor\nExec=\"%1\" %f\n"
                                "MimeType=text/plain;\n")
                     .arg(script)
                     .toUtf8());
        WriteAll(root + "/config/mimeapps.list", "[Default Applications]\ntext/plain=fltest-editor.desktop\n");
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
        qputenv("XDG_DATA_DIRS", "/usr/share"); // the MIME database
        // Points to a folder that is never created, so system-wide default programs cannot take
        // the place of the test script.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + "/none"));
    }
    ~ScopedDesktop()
    {
        // Unset variables are removed again rather than set to an empty string, which programs may
        // treat differently.
        for (const auto& [name, value] : Saved)
            if (value.isNull())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
    }

private:
    QList<QPair<QByteArray, QByteArray>> Saved;
};

} // namespace

TEST_F(DocumentTest, ContentReadsBackAndAnUnchangedOkWritesNothing)
{
    // Follows one document through storing, reopening and an unchanged OK, first on the local file
    // and then with the same entry on a server database.
    const QByteArray content = Pattern(300000);
    const QString source = dir.filePath("report.bin");
    WriteAll(source, content);
    TInfo2Item* e = NewDocument(source);
    ASSERT_TRUE(RunNew(e, [](TfrmDocumentEntry& f) {
        // 300000 / 1024 is 292.96875, shown as 292.97 with the decimal sign of the locale.
        EXPECT_EQ(f.lblSize->text(), QStringLiteral("%1 KB").arg(QLocale().toString(300000 / 1024.0, 'f', 2)));
        f.memComments->setPlainText("quarterly");
        f.btnOK->click();
    }));
    EXPECT_EQ(e->GetComment(), "quarterly");
    EXPECT_EQ(e->Fields()[0]->GetValue(), "300000");
    EXPECT_FALSE(e->Author().isEmpty());
    const QByteArray container = ReadAll(view.Cur.LocalFileName);
    // Must hold before the next check, since an empty file would also not contain the plain bytes.
    ASSERT_FALSE(container.isEmpty());
    EXPECT_FALSE(container.contains(content.left(64))); // stored encrypted

    QByteArray reread;
    ASSERT_TRUE(RunExisting(e, [&](TfrmDocumentEntry& f) {
        reread = f.FDataStream;
        EXPECT_TRUE(f.btnView->isEnabled());
        f.btnOK->click();
    }));
    EXPECT_EQ(reread, content);
    // The bytes are compared with those from before the dialog, so even a rewrite with the same
    // document inside would be noticed if it changed the file.
    EXPECT_EQ(ReadAll(view.Cur.LocalFileName), container);
    EXPECT_FALSE(StayedOpen);

    // On a server database the document comes from the server; an unchanged OK sends no update:
    // only the edit lock comes and goes.
    view.Cur.Location = flFRDServer;
    manager.ServerDocument = content;
    Messages.clear();
    QByteArray fromServer;
    ASSERT_TRUE(RunExisting(e, [&](TfrmDocumentEntry& f) {
        fromServer = f.FDataStream;
        f.btnOK->click();
    }));
    EXPECT_EQ(fromServer, content);
    // The vector comparison fixes both the number and the order of the requests, so an extra
    // update would fail here.
    EXPECT_EQ(manager.Requests, (std::vector<int>{0x19103, 0x19401, 0x19104}));
    EXPECT_EQ(Messages, QStringList());
    // A refused download: the server's text, and the dialog opens empty.
    manager.Requests.clear();
    // From here the fake server refuses. The requests are cleared between the parts because they
    // pile up over the whole test.
    manager.DocumentAnswer = false;
    ASSERT_TRUE(RunExisting(e, [&](TfrmDocumentEntry& f) {
        EXPECT_TRUE(f.FDataStream.isEmpty());
        f.btnOK->click();
    }));
    EXPECT_EQ(Messages, QStringList{"Could not load the document from the database.\nRefused by the server."});
    // A new document on a server database: the entry, then its content, go to the server.
    manager.Requests.clear();
    manager.DocumentAnswer = true;
    // Emptied so that the comparison below can succeed only through the new upload and not through
    // content left from the earlier part.
    manager.ServerDocument.clear();
    Messages.clear();
    TInfo2Item* added = NewDocument(source);
    ASSERT_TRUE(RunNew(added, [](TfrmDocumentEntry& f) { f.btnOK->click(); }));
    EXPECT_EQ(manager.Requests, (std::vector<int>{0x19102, 0x19400}));
    EXPECT_EQ(manager.ServerDocument, content);
    EXPECT_EQ(Messages, QStringList());
}

// On a local database a new document takes its file's date; each changing OK dates it anew and
// leaves a version with the date it had; an OK without a change leaves the date alone.
TEST_F(DocumentTest, EachEditDatesTheEntryAndItsVersionKeepsTheDateItHad)
{
    const QString source = dir.filePath("plan.txt");
    WriteAll(source, "plan");
    // A date well in the past cannot be mistaken for the current time if the dialog took the clock
    // instead of the file.
    const QDateTime fileTime(QDate(2020, 3, 14), QTime(9, 26, 53));
    {
        // setFileTime needs an open file. The block closes it before the dialog reads it.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(fileTime, QFileDevice::FileModificationTime));
    }
    db->KeepHistory = true;
    TInfo2Item* e = NewDocument(source);
    ASSERT_TRUE(RunNew(e, [](TfrmDocumentEntry& f) { f.btnOK->click(); }));
    // Allows less than a second of difference for the conversion between the date types and the
    // precision of the file system.
    EXPECT_LT(qAbs(fl::DateTimeToQDateTime(e->CDate()).msecsTo(fileTime)), 1000);
    // Collects the dates the versions must carry, oldest first. After the first edit the history
    // holds the file's date; after the second it holds that date and the date of the first edit.
    // The newest date belongs to the entry itself and joins the list only after the comparison.
    QList<TDateTime> dates{e->CDate()};
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const TDateTime before = fl::Now();
        ASSERT_TRUE(RunExisting(e, [i](TfrmDocumentEntry& f) {
            // The text differs in each round, so each OK is a real change and leaves one more
            // version.
            f.memComments->setPlainText(QStringLiteral("edit %1").arg(i));
            f.btnOK->click();
        }));
        EXPECT_GE(e->CDate(), before);
        ASSERT_EQ(e->HistoryItems().Count(), i);
        QList<TDateTime> versions;
        for (const auto& version : e->HistoryItems())
            versions << version->CDate();
        EXPECT_EQ(versions, dates);
        dates << e->CDate();
    }
    const TDateTime last = e->CDate();
    ASSERT_TRUE(RunExisting(e, [](TfrmDocumentEntry& f) { f.btnOK->click(); }));
    EXPECT_EQ(e->CDate(), last);
    EXPECT_EQ(e->HistoryItems().Count(), 3);
    EXPECT_FALSE(StayedOpen);
}

TEST_F(DocumentTest, TheSizeLimitKeepsTheHeldContent)
{
    const QString small = dir.filePath("small.txt");
    WriteAll(small, "held content");
    const QString exact = dir.filePath("exact.bin");
    const QString over = dir.filePath("over.bin");
    // One file is exactly at the limit and one a single byte over it, which pins down that the
    // limit itself is still allowed.
    for (const auto& [path, size] : {std::pair{exact, kMaxDocumentSize}, std::pair{over, kMaxDocumentSize + 1}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size)); // sparse
    }
    TInfo2Item* e = NewDocument(small);
    Answer = mrYes; // the other-file-name question
    EXPECT_FALSE(RunNew(e, [&](TfrmDocumentEntry& f) {
        ToOpen = {over};
        f.btnLoadFromDisk->click();
        // A refused file must leave both the content and the description as they were, not just
        // show the message.
        EXPECT_EQ(f.FDataStream, "held content");
        EXPECT_EQ(f.edtDescription->text(), "small.txt");
        ASSERT_FALSE(Messages.isEmpty());
        EXPECT_EQ(Messages.last(), "The document size exceeds the supported limit of 256 MB.");
        ToOpen = {exact};
        f.btnLoadFromDisk->click();
        EXPECT_EQ(f.FDataStream.size(), kMaxDocumentSize);
        EXPECT_EQ(f.edtDescription->text(), "exact.bin");
        f.btnCancel->click();
    }));
    // The question about the other name came up for both files, also for the one that was refused.
    // It is asked before the size message, which was the last one recorded then.
    EXPECT_EQ(Messages.filter("different filename").size(), 2);
}

TEST_F(DocumentTest, EditTakesBackAChangedCopyOnly)
{
    struct Case {
        const char* what;
        bool appends;
        QByteArray after;
        bool asked;
    };
    const Case cases[] = {
        {"saved by the program", true, "first\nadded line\n", true},
        {"left alone", false, "first\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the desktop object, so the environment is restored before the folder it
        // points to is deleted.
        QTemporaryDir xdg;
        ScopedDesktop desktop(xdg.path(), c.appends);
        const QString source = dir.filePath("notes.txt");
        WriteAll(source, "first\n");
        TInfo2Item* e = NewDocument(source);
        ASSERT_TRUE(RunNew(e, [](TfrmDocumentEntry& f) { f.btnOK->click(); }));
        Messages.clear();
        // Set anew for each case, so an answer left over when no question is asked does not reach
        // the next one.
        Answers = {mrOk, mrYes}; // the extraction warning, then the question
        QString copy;
        ASSERT_TRUE(RunExisting(e, [&](TfrmDocumentEntry& f) {
            // This folder does not exist, which forces the dialog to fall back to the hand-over
            // folder for the extracted copy.
            f.edtDefaultFolder->setText(dir.filePath("gone") + "/"); // the copy goes to the private folder
            f.btnOpenDocument->click();
            copy = f.edtFileOnDisk->text();
            // Checked straight after the click, so the click must not return before the program
            // has ended and the copy has been compared.
            EXPECT_EQ(f.FModified, c.asked);
            f.btnOK->click();
        }));
        EXPECT_EQ(QFileInfo(copy).absolutePath() + "/", HandOverFolder());
        // In Qt's permission flags 0x0070 covers the group and 0x0007 all others. Zero means that
        // only the owner can reach the extracted document.
        EXPECT_EQ(QFileInfo(copy).permissions() & 0x0077, 0);
        const QStringList asked = Messages.filter("has been modified");
        EXPECT_EQ(asked.size(), c.asked ? 1 : 0) << Messages.join("\n").toStdString();
        if (c.asked) {
            EXPECT_EQ(asked.first(),
                      "The file \"notes.txt\" on disk has been modified. Do you want to update it in the database?");
        }
        QByteArray stored;
        // Opens the entry again so that the content comes from the container and not from the
        // dialog that edited it.
        ASSERT_TRUE(RunExisting(e, [&](TfrmDocumentEntry& f) {
            stored = f.FDataStream;
            f.btnOK->click();
        }));
        EXPECT_EQ(stored, c.after);
        // Both cases use the name notes.txt, so the first copy is removed before the second case
        // extracts its own.
        WipeHandOverFolder();
    }
}

TEST_F(DocumentTest, ReadOnlyViewsAndExportsButNeverConfirms)
{
    const QString source = dir.filePath("plan.txt");
    WriteAll(source, "the plan");
    TInfo2Item* e = NewDocument(source);
    ASSERT_TRUE(RunNew(e, [](TfrmDocumentEntry& f) { f.btnOK->click(); }));
    SaveAs = dir.filePath("exported.txt");
    // OK closes the dialog, yet the result is false, so a caller never takes a read-only visit for
    // a change. Exporting stays possible, and the exported file can then be erased.
    EXPECT_FALSE(RunExisting(e, [&](TfrmDocumentEntry& f) {
        EXPECT_TRUE(f.windowTitle().endsWith(" [Read-Only]"));
        EXPECT_FALSE(f.btnLoadFromDisk->isEnabled());
        EXPECT_FALSE(f.memComments->isEnabled());
        EXPECT_TRUE(f.edtDescription->isReadOnly());
        EXPECT_TRUE(f.btnView->isEnabled());
        EXPECT_TRUE(f.btnSaveToDisk->isEnabled());
        f.btnSaveToDisk->click();
        EXPECT_EQ(f.edtFileOnDisk->text(), SaveAs);
        EXPECT_TRUE(f.btnErase->isEnabled());
        f.btnOK->click();
    }, true));
    EXPECT_EQ(ReadAll(SaveAs), "the plan");
    EXPECT_EQ(QFileInfo(SaveAs).permissions() & 0x0077, 0);
    // Shows that the false result came from OK itself and not from the forced cancel in Closing.
    EXPECT_FALSE(StayedOpen);
}

TEST_F(DocumentTest, CategorySelectEditsTheDatabasesList)
{
    db->Categories = QStringList{"Bank"};
    const QString source = dir.filePath("scan.txt");
    WriteAll(source, "scan");
    TInfo2Item* e = NewDocument(source);
    ASSERT_TRUE(RunNew(e, [](TfrmDocumentEntry& f) {
        // The answer must be registered before the click, because the click opens the list editor
        // and waits for it.
        AnswerListEditor([](TfrmIgnoreSites* d) { EXPECT_EQ(d->windowTitle(), "Edit Categories"); }, "Tax");
        f.btnSelCat->click();
        EXPECT_EQ(f.cbCategory->currentText(), "Tax");
        f.btnOK->click();
    }));
    // The new category is added to the list of the database and "Bank" is kept, while the entry
    // itself takes the chosen one.
    EXPECT_EQ(db->Categories, QStringList({"Bank", "Tax"}));
    EXPECT_EQ(e->Category(), "Tax");
}
