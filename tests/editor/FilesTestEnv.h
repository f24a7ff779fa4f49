/*
 * Gives editor tests scripted answers in place of file choosers, the desktop and question boxes.
 * SetUp installs callbacks that capture the fixture and read its fields when they are called, so a
 * test can fill ToOpen, Folder, SaveAs, Answer or Answers after SetUp and still have them used.
 * What the code under test did comes back in Opened and Messages.
 */
#pragma once
// The editor fixture with file choosers that answer from the test, a record of what was handed
// to the desktop, and questions answered in turn.
#include "EditorTestEnv.h"
#include "tests/support/FileBytes.h"

#include "editor/flNewModPasswordFiles.h"
#include "model/flAttachments.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTreeWidget>

class EditorFilesTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        hooks.OpenFiles = [this](QWidget*, const QString&, const QString&, bool) { return ToOpen; };
        hooks.BrowseFolder = [this](QWidget*, const QString&, const QString&) { return Folder; };
        hooks.SaveFile = [this](QWidget*, const QString&, const QString&) { return SaveAs; };
        hooks.OpenWithDesktop = [this](const QString& path, QString&) {
            Opened << path;
            return true;
        };
        SetEditorFileHooks(hooks);
        // Answers in turn; the last one repeats.
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Messages << (d.Title.isEmpty() ? d.Text : d.Title + QLatin1Char('|') + d.Text);
            if (!d.VerificationText.isEmpty() && TickVerification)
                d.ClickVerification(true);
            // With Answers = {mrNo, mrYes} the first question gets mrNo and the later ones mrYes.
            // An empty list falls back to the single Answer.
            const int answer = Answers.isEmpty() ? Answer : Answers.first();
            if (Answers.size() > 1)
                Answers.removeFirst();
            return answer;
        });
    }
    void TearDown() override
    {
        // The callbacks hold a pointer to this fixture, so they have to be gone before it is
        // destroyed.
        SetEditorFileHooks({});
        EditorTest::TearDown();
    }
    QString MakeFile(const QString& name, qint64 size, char fill = 'a')
    {
        const QString path = dir.filePath(name);
        // The name may contain subfolders, which must exist before the write.
        QDir().mkpath(QFileInfo(path).absolutePath());
        WriteAll(path, QByteArray(size, fill));
        return path;
    }
    static TEditorFilePages& Pages(TfrmNewModPasswd& f) { return EditorFilePages(f); }
    static void SelectAll(QTreeWidget* list)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            list->topLevelItem(i)->setSelected(true);
    }
    // An entry with attachments of the given names, each holding its name as content.
    TInfo2Item* EntryWith(const QStringList& names)
    {
        TInfo2Item* e = db->Passwords().AddEntry(icPassword);
        e->SetID("with files");
        for (const QString& name : names) {
            TAttachment* a = e->Attachments().Add();
            QByteArray content = name.toUtf8();
            // The buffer reads from content without copying it, so content has to outlive buf.
            QBuffer buf(&content);
            buf.open(QIODevice::ReadOnly);
            a->LoadFromStream(buf);
            a->FileName = name;
        }
        return e;
    }

    TEditorFileHooks hooks;
    QStringList ToOpen;
    QString Folder, SaveAs;
    QStringList Opened;
    QList<int> Answers;
};
