// The auto-complete windows: the sequence editor's rows, buttons and menus, the mode window's
// corner, and the entry chooser's way out.
#include "ShellTestEnv.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "shell/autotype/AutoCompleteModeUnit.h"
#include "shell/autotype/flEditAutoTemplate.h"
#include "shell/autotype/flSuggestPwd.h"
#include "services/flModalDialogs.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Joins the three columns of each row as "number|element|description", so a whole table can be
// compared at once and a failure prints all of it.
QStringList Rows(const TfrmCreateTemplate& dialog)
{
    QStringList rows;
    for (int i = 0; i < dialog.lvTemplate->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* r = dialog.lvTemplate->topLevelItem(i);
        rows << r->text(0) + QLatin1Char('|') + r->text(1) + QLatin1Char('|') + r->text(2);
    }
    return rows;
}

// Compares the full text, case included. Callers trigger the result directly, so the text given
// must be that of an existing item.
QAction* MenuItem(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

using AutoCompleteWindows = ShellTest;

TEST_F(AutoCompleteWindows, SequenceLoadsAsNumberedRowsAndSavesBackUnchanged)
{
    // The custom field names come as one string, a name per line; they decide which elements count
    // as known fields.
    TfrmCreateTemplate dialog(QStringLiteral("PIN\r\nCode"));
    dialog.LoadSequence(QStringLiteral("<USER><TAB><PASS><ENTER>"));
    EXPECT_EQ(Rows(dialog), QStringList({"1|<USER>|Inserts user name into the target edit box",
                                         "2|<TAB>|Jumps to the next input element",
                                         "3|<PASS>|Inserts password into the target edit box",
                                         "4|<ENTER>|Emulates click on the key \"Enter\""}));
    EXPECT_EQ(dialog.Sequence(), QStringLiteral("<USER><TAB><PASS><ENTER>"));

    // Menu items describe their elements too; an element nothing stands for keeps an empty text.
    dialog.LoadSequence(QStringLiteral("<home><DELAY=1000><PIN><Gone>"));
    // "<home>" is recognised despite its lower case and keeps its spelling when saved. The delay
    // is in milliseconds, so 1000 is described as 1 sec. "<Gone>" is neither a key nor one of the
    // two custom fields, yet it must not be lost.
    EXPECT_EQ(Rows(dialog), QStringList({"1|<home>|Emulates click on the key \"Home\"",
                                         "2|<DELAY=1000>|Inserts 1 sec pause in auto-complete process.",
                                         "3|<PIN>|Enters \"PIN\" into the target edit box.", "4|<Gone>|"}));
    EXPECT_EQ(dialog.Sequence(), QStringLiteral("<home><DELAY=1000><PIN><Gone>"));
}

TEST_F(AutoCompleteWindows, ElementsAreAddedAfterTheSelectionMovedAndDeleted)
{
    TfrmCreateTemplate dialog{QString()};
    EXPECT_FALSE(dialog.btCustomField->isEnabled()) << "no custom fields";
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    EXPECT_FALSE(dialog.acClear->isEnabled());
    dialog.bbnUser->click();
    dialog.bbnPass->click();
    // Adding an element selects its row, so <PASS> is selected at this point. The selection is
    // cleared so that only the first row is selected when <TAB> is added.
    dialog.lvTemplate->clearSelection();
    dialog.lvTemplate->topLevelItem(0)->setSelected(true);
    dialog.bbnTab->click(); // after the selected first row
    EXPECT_EQ(dialog.Sequence(), QStringLiteral("<USER><TAB><PASS>"));
    EXPECT_TRUE(dialog.lvTemplate->topLevelItem(1)->isSelected()) << "the new row is selected";
    // The new row is the middle one of three, so it can move both ways.
    EXPECT_TRUE(dialog.acMoveUp->isEnabled());
    EXPECT_TRUE(dialog.acMoveDown->isEnabled());

    dialog.acMoveDown->trigger();
    EXPECT_EQ(dialog.Sequence(), QStringLiteral("<USER><PASS><TAB>"));
    EXPECT_FALSE(dialog.acMoveDown->isEnabled()) << "the last row";
    // The number column follows the position, not the element: <TAB> became 3 by moving down.
    EXPECT_EQ(dialog.lvTemplate->topLevelItem(2)->text(0), QStringLiteral("3"));
    // The selection travels with the moved row, so two triggers in a row carry <TAB> from the last
    // place to the first.
    dialog.acMoveUp->trigger();
    dialog.acMoveUp->trigger();
    EXPECT_EQ(dialog.Sequence(), QStringLiteral("<TAB><USER><PASS>"));
    EXPECT_FALSE(dialog.acMoveUp->isEnabled()) << "the first row";
    // Removes <TAB>, the selected row; <USER> moves up and is numbered 1 again.
    dialog.acDelete->trigger();
    EXPECT_EQ(Rows(dialog).first(), QStringLiteral("1|<USER>|Inserts user name into the target edit box"));
    EXPECT_FALSE(dialog.acDelete->isEnabled()) << "nothing selected after a delete";
    dialog.acClear->trigger();
    EXPECT_TRUE(Rows(dialog).isEmpty());
    // An empty sequence cannot be confirmed, just as at the start of the test.
    EXPECT_FALSE(dialog.btnOK->isEnabled());
}

// Checks what the two buttons with menus remember: choosing from the menu inserts an element, and
// a click on the button itself repeats the last choice, if there is one.
TEST_F(AutoCompleteWindows, DelayItemAndTheAdditionalButtonRule)
{
    TfrmCreateTemplate dialog(QStringLiteral("PIN"));
    EXPECT_TRUE(dialog.btCustomField->isEnabled());
    MenuItem(dialog.pmDelay, QStringLiteral("1 sec"))->trigger();
    EXPECT_EQ(dialog.Sequence(), QStringLiteral("<DELAY=1000>"));
    // The delay was inserted, but it is not taken as the button's last item, so the caption stays
    // and the click below adds nothing.
    EXPECT_EQ(dialog.btAdditional->text(), QStringLiteral("Additional"));
    dialog.btAdditional->click(); // nothing chosen from its menu yet
    EXPECT_EQ(dialog.Sequence(), QStringLiteral("<DELAY=1000>"));

    // The menu inserts the first <ARROW_UP> and the click the second.
    MenuItem(dialog.pmAdditional, QStringLiteral("<ARROW_UP>"))->trigger();
    dialog.btAdditional->click(); // repeats the last item
    EXPECT_EQ(dialog.Sequence(), QStringLiteral("<DELAY=1000><ARROW_UP><ARROW_UP>"));
    MenuItem(dialog.pmDelay, QStringLiteral("100 ms"))->trigger();
    dialog.btAdditional->click(); // a delay forgets the last item again
    EXPECT_EQ(dialog.Sequence(), QStringLiteral("<DELAY=1000><ARROW_UP><ARROW_UP><DELAY=100>"));

    dialog.btCustomField->click(); // nothing chosen yet
    // The same pattern as above: the earlier click had nothing to repeat, the menu inserts one
    // <PIN> and the next click another.
    MenuItem(dialog.pmCustomFields, QStringLiteral("<PIN>"))->trigger();
    dialog.btCustomField->click();
    EXPECT_EQ(dialog.Sequence(), QStringLiteral("<DELAY=1000><ARROW_UP><ARROW_UP><DELAY=100><PIN><PIN>"));
}

TEST_F(AutoCompleteWindows, EditorReturnsTheSequenceOnlyOnOk)
{
    for (bool ok : {false, true}) {
        QString sequence = QStringLiteral("<USER><ENTER>");
        // No real count is negative, so the value would show that the timer code did not get this
        // far.
        int modalCount = -1;
        // The editor call below blocks until its dialog closes. The timer is therefore set first
        // and fires inside the dialog's own event loop, where the active modal widget is the
        // editor.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TfrmCreateTemplate*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            modalCount = ModalDialogCount();
            // Changes the sequence in both runs, so that closing without OK has an edit to throw
            // away.
            dialog->bbnTab->click();
            (ok ? dialog->btnOK : dialog->btnClose)->click();
        });
        EXPECT_EQ(ExecuteSequenceEditor(sequence, QString()), ok);
        EXPECT_EQ(modalCount, 1);
        // The count must return to 0 on both ways out, or the program would go on believing that a
        // dialog is open.
        EXPECT_EQ(ModalDialogCount(), 0);
        EXPECT_EQ(sequence, ok ? QStringLiteral("<USER><ENTER><TAB>") : QStringLiteral("<USER><ENTER>"));
    }
}

TEST_F(AutoCompleteWindows, ModeWindowSitsInTheChosenCorner)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (int corner = 0; corner < 4; ++corner) {
        // Set before the window is constructed, so each round needs a new window.
        Options().AutoCompletePos = corner;
        TfrmAutoCompleteMode w;
        w.show();
        const QRect g = w.frameGeometry();
        // The corners run counterclockwise from the bottom left: 0 bottom left, 1 bottom right, 2
        // top right, 3 top left. The window keeps 4 pixels from the edges of the available area,
        // which leaves out panels and docks.
        const bool left = corner == 0 || corner == 3, top = corner >= 2;
        if (left) EXPECT_EQ(g.left(), area.left() + 4) << corner;
        else EXPECT_EQ(g.right(), area.right() - 4) << corner;
        if (top) EXPECT_EQ(g.top(), area.top() + 4) << corner;
        else EXPECT_EQ(g.bottom(), area.bottom() - 4) << corner;
        EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Ferrolock Keep - auto-complete mode"));
    }
}

TEST_F(AutoCompleteWindows, ModeWindowTextsAndCancel)
{
    ShowAutoCompleteSuggestMode();
    ASSERT_TRUE(AutoCompleteModeForm);
    EXPECT_EQ(AutoCompleteModeForm->windowTitle(), QStringLiteral("Ferrolock Keep - suggest password mode"));
    EXPECT_EQ(AutoCompleteModeForm->btnCancel->text(), QStringLiteral("Cancel \"suggest password\" mode"));
    EXPECT_EQ(AutoCompleteModeForm->Label2->text(), QStringLiteral("Suggest password"));

    // Cancel ends the picker's grab and tells the picker.
    QWidget picker;
    picker.show();
    // Stands in for a picker that holds the mouse while the user chooses a target. Cancel has to
    // release this grab, although it belongs to another widget.
    picker.grabMouse();
    int cancelled = 0;
    QObject::connect(AutoCompleteModeForm, &TfrmAutoCompleteMode::CancelRequested, [&] { ++cancelled; });
    AutoCompleteModeForm->btnCancel->click();
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // Escape takes the same way as the button, so the counter goes from 1 to 2.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(AutoCompleteModeForm, &esc);
    EXPECT_EQ(cancelled, 2);
    delete AutoCompleteModeForm;
    // The pointer is global and is not reset by the delete, so it is cleared by hand before the
    // next window is shown.
    AutoCompleteModeForm = nullptr;

    TPassFile db;
    TInfo2Item* e = db.Passwords().AddEntry(icPassword);
    e->SetID(QStringLiteral("Mail account"));
    ShowAutoCompleteMode(e);
    EXPECT_EQ(AutoCompleteModeForm->Label2->text(), QStringLiteral("Mail account"));
    EXPECT_EQ(AutoCompleteModeForm->btnCancel->text(), QStringLiteral("Cancel (Esc)"));
    EXPECT_TRUE(AutoCompleteModeForm->isVisible());
    delete AutoCompleteModeForm;
    AutoCompleteModeForm = nullptr;
}

// Gives the chooser tests two entries, Mail and Bank, in a database of their own. Answer() plays
// the user: it has to be called before the chooser is opened, because opening it blocks until a
// button is pressed.
class EntryChooser : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        StartDataModule();
        for (const char* name : {"Mail", "Bank"}) {
            TInfo2Item* e = Db.Passwords().AddEntry(icPassword);
            e->SetID(QString::fromLatin1(name));
            e->SetLogin(QString::fromLatin1(name).toLower());
            e->SetURL(QStringLiteral("https://") + QString::fromLatin1(name).toLower() + QStringLiteral(".example"));
            // Keeps the order of creation, which the tests rely on when they match row numbers
            // with entries. The entries themselves belong to Db.
            Entries.push_back(e);
        }
    }
    // Answers the chooser once it is shown: the press, and whether the main window was hidden.
    void Answer(const std::function<void(TfrmSuggestPasswords*)>& press)
    {
        // Answer() returns long before the timer fires, so press is captured by value. The delay
        // gives the chooser time to appear.
        QTimer::singleShot(300, [this, press] {
            TfrmSuggestPasswords* chooser = SuggestPasswordsForm();
            ASSERT_TRUE(chooser);
            // Also false when there is no main window at all. It is recorded while the chooser is
            // open, since the window is back by the time the call returns.
            MainHiddenMeanwhile = MainWindow() && !MainWindow()->isVisible();
            // One test may answer several choosers, so rows from an earlier one are removed first.
            Rows.clear();
            for (int i = 0; i < chooser->lvPasswords->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* r = chooser->lvPasswords->topLevelItem(i);
                Rows << r->text(0) + QLatin1Char('|') + r->text(1) + QLatin1Char('|') + r->text(2);
            }
            // Comes last because it closes the chooser, whose rows have to be read before that.
            press(chooser);
        });
    }
    TPassFile Db;
    std::vector<TInfo2Item*> Entries;
    bool MainHiddenMeanwhile = false;
    QStringList Rows;
};

TEST_F(EntryChooser, CancelReturnsNullAndShowsTheMainWindowAgain)
{
    TfrmMain frm;
    frm.ShowMainWindow();
    ASSERT_TRUE(frm.isVisible());
    Answer([](TfrmSuggestPasswords* c) { c->btnCancel->click(); });
    EXPECT_EQ(SelectSuggestedEntry(0, Entries), nullptr);
    EXPECT_TRUE(MainHiddenMeanwhile);
    EXPECT_TRUE(frm.isVisible());
    // The accessor must give null again, so that no caller keeps using a chooser that is gone.
    EXPECT_EQ(SuggestPasswordsForm(), nullptr) << "freed";
    EXPECT_EQ(Rows, QStringList({"Mail|mail|https://mail.example", "Bank|bank|https://bank.example"}));

    // A hidden main window stays hidden.
    frm.hide();
    // Second round: the chooser brings back only a window that it hid itself, and this one was
    // hidden beforehand.
    Answer([](TfrmSuggestPasswords* c) { c->btnCancel->click(); });
    EXPECT_EQ(SelectSuggestedEntry(0, Entries), nullptr);
    EXPECT_FALSE(frm.isVisible());
}

TEST_F(EntryChooser, OkAndDoubleClickChooseTheSelectedRow)
{
    TfrmMain frm;
    frm.ShowMainWindow();
    Answer([](TfrmSuggestPasswords* c) {
        EXPECT_TRUE(c->btnOk->isEnabled()) << "the first row is selected";
        // Without a selection there is nothing to return, so OK must be disabled until a row is
        // selected again.
        c->lvPasswords->clearSelection();
        EXPECT_FALSE(c->btnOk->isEnabled());
        c->lvPasswords->topLevelItem(1)->setSelected(true);
        c->btnOk->click();
    });
    // Row 1 is Bank, so the result is compared with the second entry.
    EXPECT_EQ(SelectSuggestedEntry(0, Entries), Entries[1]);
    EXPECT_TRUE(frm.isVisible());

    // The modal variant leaves the main window alone.
    Answer([](TfrmSuggestPasswords* c) {
        // The signal is emitted directly instead of simulating mouse events, so the test does not
        // depend on where the row is drawn.
        emit c->lvPasswords->itemDoubleClicked(c->lvPasswords->topLevelItem(0), 0);
    });
    EXPECT_EQ(SelectSuggestedEntryModal(0, Entries), Entries[0]);
    // Each answer records this flag anew, so the value here comes from the modal call and not from
    // the first chooser.
    EXPECT_FALSE(MainHiddenMeanwhile);
}

} // namespace
