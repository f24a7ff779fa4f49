/*
 * Drives the dialog that edits a database's auto-complete sequences, first through its own actions
 * and then through the command that opens it for a view. The first three tests work on a
 * TfrmAddTemplate built on the stack, while the last one lets ExecuteAutoSequences open the dialog
 * and has OnModal handlers operate it. SequenceEditorScope takes the place of the sequence editor,
 * so its results must be queued before an add or edit is triggered. The default sequence option is
 * shared by the whole program and is put back by OptionScope.
 */
#include "../fakes/FakeEditingView.h"
#include "DialogTestEnv.h"
#include "editor/flAddTemplateUnit.h"
#include "editor/flEditorCallouts.h"
#include "model/flPassFile.h"
#include "services/flOptions.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrame.h"
#include "services/flModalDialogs.h"

#include <QAction>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

const QString kDefault = QStringLiteral("<USER><TAB><PASS><ENTER>");

// The sequence editor hands back the queued results in turn; an empty queue cancels.
class SequenceEditorScope {
public:
    SequenceEditorScope()
    {
        // The hook holds a pointer to this object, so the destructor has to take it out again
        // before the object is gone.
        SetSequenceEditor([this](QString& sequence, const QString& fields) {
            // Recorded before the text is overwritten, so Seen holds what the form passed in, not
            // what it got back.
            Seen << sequence;
            Fields = fields;
            // Returning false leaves the sequence as it came, which the form treats as a cancelled
            // edit.
            if (Results.isEmpty())
                return false;
            sequence = Results.takeFirst();
            return true;
        });
    }
    ~SequenceEditorScope() { SetSequenceEditor(nullptr); }
    QStringList Results, Seen;
    QString Fields;
};

// Declare it before the first write to Options().DefaultSequence; the value read at construction
// is the one restored, also when an assertion ends the test early.
class OptionScope {
public:
    OptionScope() : FSaved(Options().DefaultSequence) {}
    ~OptionScope() { Options().DefaultSequence = FSaved; }

private:
    QString FSaved;
};

void Select(TfrmAddTemplate& form, const QString& line)
{
    // indexOf compares letter case, so the default line and its lower-case variant are told apart;
    // of two equal lines the first is found.
    const int row = int(form.Sequences().indexOf(line));
    // A failed ASSERT leaves only this helper: the calling test goes on with the row that was
    // selected before.
    ASSERT_GE(row, 0) << line.toStdString();
    form.SelectRow(row);
}

} // namespace

TEST(AutoSequences, DefaultLineIsFixedWhileACaseVariantIsNot)
{
    TfrmAddTemplate form;
    form.SetSequences({kDefault, QStringLiteral("<user><tab><pass><enter>"), QStringLiteral("<USER><ENTER>")});
    struct Case {
        QString Line;
        bool Editable;
    };
    for (const Case& c : {Case{kDefault, false}, Case{QStringLiteral("<user><tab><pass><enter>"), true},
                          Case{QStringLiteral("<USER><ENTER>"), true}}) {
        Select(form, c.Line);
        EXPECT_EQ(form.acEdit->isEnabled(), c.Editable) << c.Line.toStdString();
        EXPECT_EQ(form.acDelete->isEnabled(), c.Editable) << c.Line.toStdString();
    }
    // Triggering the disabled commands on the default line changes nothing.
    Select(form, kDefault);
    // The handlers are called directly, so the disabled state of a button or action cannot be the
    // only thing that protects the default line.
    form.bbnRemoveClick();
    form.ListBoxTemplatesDblClick();
    EXPECT_EQ(form.Sequences().size(), 3);
    EXPECT_EQ(form.Sequences().first(), kDefault);
    // The case variant can go.
    Select(form, QStringLiteral("<user><tab><pass><enter>"));
    form.acDelete->trigger();
    EXPECT_EQ(form.Sequences(), (QStringList{kDefault, QStringLiteral("<USER><ENTER>")}));
    EXPECT_TRUE(form.acClear->isEnabled());
    form.SetSequences({kDefault});
    EXPECT_FALSE(form.acClear->isEnabled()) << "nothing to clear beside the default line";
}

TEST(AutoSequences, AddRefusesACaseVariantAndAppendsANewSequence)
{
    SequenceEditorScope editor;
    TMessageRecorder messages;
    TfrmAddTemplate form;
    form.CustomFields = QStringLiteral("PIN\nCustomer");
    form.SetSequences({kDefault, QStringLiteral("<USER><ENTER>")});
    // One result is used per call: the first differs from an existing line only in letter case and
    // is refused, the second is new and is appended.
    editor.Results = {QStringLiteral("<user><enter>"), QStringLiteral("<PASS><ENTER>")};
    form.acAdd->trigger();
    EXPECT_EQ(messages.Texts, QStringList{QStringLiteral("This auto-complete sequence already exists!")});
    EXPECT_EQ(form.Sequences().size(), 2);
    form.acAdd->trigger();
    EXPECT_EQ(form.Sequences().last(), QStringLiteral("<PASS><ENTER>"));
    // The added line becomes the selected one, row 2 after the two from the start; the
    // double-click below relies on that.
    EXPECT_EQ(form.SelectedRow(), 2);
    // The refused attempt opened the editor as well, hence two empty entries.
    EXPECT_EQ(editor.Seen, (QStringList{QString(), QString()})) << "adding starts from an empty sequence";
    EXPECT_EQ(editor.Fields, QStringLiteral("PIN\nCustomer"));
    // Editing into an existing sequence is not checked: two equal lines remain.
    editor.Results = {QStringLiteral("<USER><ENTER>")};
    form.ListBoxTemplatesDblClick();
    EXPECT_EQ(editor.Seen.last(), QStringLiteral("<PASS><ENTER>"));
    EXPECT_EQ(form.Sequences(), (QStringList{kDefault, QStringLiteral("<USER><ENTER>"), QStringLiteral("<USER><ENTER>")}));
    // A cancelled edit keeps the line.
    form.acEdit->trigger();
    EXPECT_EQ(form.Sequences().last(), QStringLiteral("<USER><ENTER>"));
}

TEST(AutoSequences, ClearAllLeavesTheDefaultAndTheProgramsSequence)
{
    OptionScope option;
    struct Case {
        QString Option;
        int Answer;
        QStringList Expected;
    };
    // The longer sequence used as the option below is not among these lines. In the second case
    // clearing therefore adds it after the default; in the first the option equals the default,
    // and one line is left instead of two.
    const QStringList before{kDefault, QStringLiteral("<USER><ENTER>"), QStringLiteral("<PASS>")};
    for (const Case& c : {Case{kDefault, mrYes, {kDefault}},
                          Case{QStringLiteral("<USER><TAB><TAB><PASS><ENTER>"), mrYes,
                               {kDefault, QStringLiteral("<USER><TAB><TAB><PASS><ENTER>")}},
                          Case{QStringLiteral("<USER><TAB><TAB><PASS><ENTER>"), mrNo, before}}) {
        Options().DefaultSequence = c.Option;
        // A new recorder for each case gives the answer to the question and keeps Texts at exactly
        // one message.
        TMessageRecorder messages(c.Answer);
        TfrmAddTemplate form;
        form.SetSequences(before);
        form.acClear->trigger();
        EXPECT_EQ(messages.Texts, QStringList{QStringLiteral("Are you sure you want to delete all the sequences?")});
        EXPECT_EQ(form.Sequences(), c.Expected) << c.Option.toStdString();
    }
}

TEST(AutoSequences, TheViewsCommandWritesBackOnOkOnly)
{
    TPassFile db;
    db.Templates = {kDefault, QStringLiteral("<USER><ENTER>")};
    FakeEditingView view;
    view.File = &db;

    // Queued before the command runs, because ExecuteAutoSequences does not return until the
    // dialog is closed.
    OnModal<TfrmAddTemplate>([](TfrmAddTemplate* d) {
        d->SelectRow(1);
        // The deletion changes only the dialog's own list, so Cancel leaves db.Templates with both
        // lines.
        d->acDelete->trigger();
        d->bbnCancel->click();
    });
    EXPECT_FALSE(ExecuteAutoSequences(&view));
    EXPECT_EQ(db.Templates, (QStringList{kDefault, QStringLiteral("<USER><ENTER>")}));
    EXPECT_EQ(view.ModifiedCalls, 0);

    OnModal<TfrmAddTemplate>([](TfrmAddTemplate* d) {
        EXPECT_GT(ModalDialogCount(), 0);
        d->SelectRow(1);
        d->acDelete->trigger();
        d->bbnOk->click();
    });
    EXPECT_TRUE(ExecuteAutoSequences(&view));
    EXPECT_EQ(db.Templates, QStringList{kDefault});
    // Still one call in total: the cancelled run did not mark the database as modified.
    EXPECT_EQ(view.ModifiedCalls, 1);
    EXPECT_EQ(ModalDialogCount(), 0);

    // Nothing while the top bar stands for the main window, or without a database.
    TopBarActive = true;
    // No dialog handler is queued for this call or the one without a file: both must return false
    // and leave ModifiedCalls at 1.
    EXPECT_FALSE(ExecuteAutoSequences(&view));
    TopBarActive = false;
    view.File = nullptr;
    EXPECT_FALSE(ExecuteAutoSequences(&view));
    EXPECT_EQ(view.ModifiedCalls, 1);
}
