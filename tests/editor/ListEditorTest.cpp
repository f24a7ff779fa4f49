/*
 * Exercises the list editor from the inside out: the tidying rule alone, the form's actions, the
 * modal call that hands a list back, and loading and saving files. Most tests use a form that is
 * not shown, set the edit line or the current row and trigger an action. For the modal call,
 * OnModal has to register its script first, because ExecuteListEditor blocks until the dialog
 * closes.
 */
#include "DialogTestEnv.h"
#include "editor/flListEditor.h"
#include "services/flModalDialogs.h"
#include "services/flUtilities.h"

#include <QAction>
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Entries are trimmed, empty ones dropped, and repeats found without regard to case, with the
// first spelling kept: " b", "a", "A", "" becomes "a", "b". Sorting ignores case too, otherwise
// "Beta" would come before "alpha".
TEST(ListEditor, TidyTrimsDropsRepeatsAndSorts)
{
    struct Case {
        QStringList In, Out;
    };
    const Case cases[] = {
        {{" b", "a", "A", ""}, {"a", "b"}},
        {{"\tx\r", "X ", "y"}, {"x", "y"}},
        {{"Beta", "alpha", "ALPHA", "gamma"}, {"alpha", "Beta", "gamma"}},
        {{"", "  "}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TidyList(c.In), c.Out) << c.In.join(u'|').toStdString();
}

TEST(ListEditor, ActionsFollowTheListAndTheEditLine)
{
    TfrmIgnoreSites form;
    form.SetLines({"a", "b"});
    // "A" repeats "a" apart from its case, so it cannot be added; no line is selected either,
    // which rules out replacing and deleting.
    form.edtSite->setText(QStringLiteral("A"));
    EXPECT_FALSE(form.acAdd->isEnabled());
    EXPECT_FALSE(form.acReplace->isEnabled());
    EXPECT_FALSE(form.acDelete->isEnabled());
    EXPECT_TRUE(form.acClear->isEnabled());

    form.edtSite->setText(QStringLiteral("c"));
    ASSERT_TRUE(form.acAdd->isEnabled());
    form.acAdd->trigger();
    EXPECT_EQ(form.Lines(), (QStringList{"a", "b", "c"}));
    // Adding selects the new line and empties the edit line, ready for the next entry.
    EXPECT_EQ(form.SelectedLine(), QStringLiteral("c"));
    EXPECT_TRUE(form.edtSite->text().isEmpty());

    form.edtSite->setText(QStringLiteral("0"));
    form.acAdd->trigger(); // appended, not sorted in
    EXPECT_EQ(form.Lines().last(), QStringLiteral("0"));

    form.lbList->setCurrentRow(0);
    // Called directly because setCurrentRow emits no click, and it is the click that copies the
    // line into the edit line.
    form.lbListClick();
    EXPECT_EQ(form.edtSite->text(), QStringLiteral("a"));
    form.edtSite->setText(QStringLiteral("z"));
    form.acReplace->trigger();
    EXPECT_EQ(form.Lines().first(), QStringLiteral("z"));
    // The replaced line is still selected, so the delete removes "z": a, b, c, 0 became z, b, c, 0
    // and ends as b, c, 0.
    form.acDelete->trigger();
    EXPECT_EQ(form.Lines(), (QStringList{"b", "c", "0"}));
    EXPECT_TRUE(form.edtSite->text().isEmpty());
    form.acClear->trigger();
    EXPECT_TRUE(form.Lines().isEmpty());
    EXPECT_FALSE(form.acClear->isEnabled());
    EXPECT_FALSE(form.acSaveToFile->isEnabled());
}

TEST(ListEditor, ExecuteGivesBackListAndSelectionOnlyOnOk)
{
    QStringList list{" b", "a", "A", ""};
    QString selected = QStringLiteral("before");
    OnModal<TfrmIgnoreSites>([](TfrmIgnoreSites* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit categories"));
        EXPECT_EQ(d->Label1->text(), QStringLiteral("Categories"));
        // The list is tidied as the dialog opens, before any editing. After Cancel the caller must
        // still have its untidied original.
        EXPECT_EQ(d->Lines(), (QStringList{"a", "b"}));
        d->edtSite->setText(QStringLiteral("c"));
        d->acAdd->trigger();
        d->bbnCancel->click();
    });
    EXPECT_FALSE(ExecuteListEditor(list, QStringLiteral("Edit categories"), QStringLiteral("Categories"), selected,
                                   QStringLiteral("edit-categories")));
    EXPECT_EQ(list, (QStringList{" b", "a", "A", ""}));
    EXPECT_EQ(selected, QStringLiteral("before"));

    OnModal<TfrmIgnoreSites>([](TfrmIgnoreSites* d) { d->btnOk->click(); });
    EXPECT_TRUE(ExecuteListEditor(list, QStringLiteral("Edit List"), QString(), selected, QStringLiteral("edit-list")));
    // OK without a single edit still changes the caller's list, because the tidied lines are what
    // is given back.
    EXPECT_EQ(list, (QStringList{"a", "b"}));
    EXPECT_EQ(selected, QStringLiteral("before")) << "no line selected";

    OnModal<TfrmIgnoreSites>([](TfrmIgnoreSites* d) {
        d->lbList->setCurrentRow(1);
        d->btnOk->click();
    });
    EXPECT_TRUE(ExecuteListEditor(list, QStringLiteral("Edit List"), QString(), selected, QStringLiteral("edit-list")));
    EXPECT_EQ(selected, QStringLiteral("b"));
    EXPECT_EQ(ModalDialogCount(), 0);
}

// A UTF-8 byte order mark selects UTF-8; without one, the byte E9 is read as é. CRLF, LF and a
// lone CR all end a line, and the loaded lines replace the old ones in sorted order.
TEST(ListEditor, FilesLoadInEitherEncodingAndFailuresKeepTheList)
{
    QTemporaryDir dir;
    const struct {
        const char* Name;
        QByteArray Bytes;
        QStringList Expected;
    } files[] = {
        {"ansi.txt", QByteArray("Caf\xE9\r\nna\xEFve\r\n"), {"Café", "naïve"}},
        {"utf8bom.txt", QByteArray("\xEF\xBB\xBF" "Caf\xC3\xA9\nZ\n"), {"Café", "Z"}},
        {"mac.txt", QByteArray("b\ra\r"), {"a", "b"}},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.Name);
        const QString path = dir.filePath(QString::fromLatin1(f.Name));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.Bytes);
        out.close();
        TfrmIgnoreSites form;
        form.SetLines({"old"});
        form.LoadFromFile(path);
        EXPECT_EQ(form.Lines(), f.Expected);
    }

    TMessageRecorder messages;
    TfrmIgnoreSites form;
    form.SetLines({"old"});
    form.LoadFromFile(dir.filePath(QStringLiteral("missing.txt")));
    EXPECT_EQ(form.Lines(), QStringList{"old"});
    // A failed load reports once and leaves the lines alone.
    EXPECT_EQ(messages.Texts.size(), 1);

    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    form.SetLines({"Café", "b"});
    form.SaveToFile(saved);
    QFile in(saved);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // "b" comes before "Café" although the lines were set the other way round, and the last line
    // gets its CRLF too.
    EXPECT_EQ(in.readAll(), QByteArray("b\r\nCaf\xC3\xA9\r\n"));
}

// "Load from file" and "Save to file" start in the user's documents, then in the folder of the
// file chosen last; never in the folder the program was started from.
TEST(ListEditor, FileDialogsStartInTheDocumentsThenWhereTheLastFileWas)
{
    QTemporaryDir dir;
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Runs on a failed ASSERT as well. Being declared after dir, it leaves the temporary folder
    // before that folder is removed, and it drops the probe, which refers to locals of this test.
    auto back = qScopeGuard([&] {
        QDir::setCurrent(started);
        TfrmIgnoreSites::FileDialogProbe() = nullptr;
    });
    QDir().mkpath(dir.filePath("lists"));
    const QString file = dir.filePath("lists/sites.txt");
    QStringList starts;
    QString answer;
    TfrmIgnoreSites::FileDialogProbe() = [&](QWidget*, const QString& start, bool save) {
        starts << (save ? QStringLiteral("save ") : QStringLiteral("load ")) + start;
        return answer;
    };
    TfrmIgnoreSites form;
    form.SetLines({"a.example"});
    form.acSaveToFile->trigger(); // cancelled
    answer = file;
    form.acSaveToFile->trigger();
    form.SetLines({});
    form.acLoadFromFile->trigger();
    EXPECT_EQ(form.Lines(), QStringList{"a.example"});
    const QString docs = GetUserFilesFolder();
    // The cancelled dialog, answered with an empty name, does not move the starting folder, so the
    // second save starts in the documents again. Only the accepted file moves it to "lists" for
    // the load.
    EXPECT_EQ(starts, (QStringList{"save " + docs, "save " + docs, "load " + dir.filePath("lists")}));
}

} // namespace
