// The editor's window: owner and taskbar, size per kind within the work area, the comments row,
// help keywords, the keyboard label, the action update after input and the read-only mode.
#include "EditorTestEnv.h"
#include "../tools/ModalHelper.h"

#include "editor/ComparePasswords.h"
#include "editor/flNewModPasswordButtons.h"
#include "services/XPStdCtrls.h"
#include "services/flDialogTemplate.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "tools/flRandomPass.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeView>
#include <QItemSelectionModel>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// Checks the entry editor as a window: its size and rows, help keyword, owner, virtual keyboard
// label, action updates and read-only mode. Most tests pass a script to Modify or Run, which opens
// the modal editor; the script copies what it sees into locals and presses a button, and the
// locals are asserted once the editor has closed. The fixture pins the work area to 1280 x 1024,
// which turns the 80 % limits into known numbers. RowsHeight adds the minimum heights of the
// frames directly inside the General page, and the size tests predict heights from that sum.
int RowsHeight(TfrmNewModPasswd& f)
{
    int sum = 0;
    for (QFrame* row : f.lbGeneral->widget()->findChildren<QFrame*>(Qt::FindDirectChildrenOnly))
        sum += row->minimumHeight();
    return sum;
}

class EditorWindowTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        SetEditorWorkArea(QRect(0, 0, 1280, 1024));
    }
    void TearDown() override
    {
        // The work area is set through a free function and outlives the fixture object, so an
        // empty rectangle replaces it before the base class cleans up.
        SetEditorWorkArea(QRect());
        EditorTest::TearDown();
    }
};

} // namespace

TEST_F(EditorWindowTest, SizeGrowsToTheRowsWithinTheWorkAreaAndIsKeptPerKind)
{
    // With the pinned area the limits are qRound(819.2) = 819 pixels high and 1024 wide.
    const int capHeight = qRound(1024 * 0.8), capWidth = qRound(1280 * 0.8);
    TInfo2Item* card = db->Passwords().AddEntry(icCreditCard);
    TInfo2Item* identity = db->Passwords().AddEntry(icIdentity);
    TInfo2Item* pw = db->Passwords().AddEntry(icPassword);

    // No stored size: the rows, the bottom panel and 120 pixels.
    QSize cardSize;
    int expected = 0;
    Modify(card, [&](TfrmNewModPasswd& f) {
        cardSize = f.size();
        // The comments row counts with its built height; on the shown page it fills the rest.
        QWidget* comments = f.memComments->parentWidget();
        // The built minimum height of the comments row is taken out and 120 put in its place; the
        // second 120 is the fixed extra on top of the rows and the bottom panel.
        expected = RowsHeight(f) - comments->minimumHeight() + 120 + f.pnlBottom->sizeHint().height() + 120;
        f.btnCancel->click();
    });
    // Both bounds guard the setup: a height at the 819 limit would no longer show that the size
    // follows the rows.
    EXPECT_GT(expected, 480);
    EXPECT_LT(expected, capHeight);
    EXPECT_EQ(cardSize.height(), expected);
    // More rows than the work area takes: 80 % of it, and the page scrolls.
    int identityHeight = 0;
    bool scrolls = false;
    Modify(identity, [&](TfrmNewModPasswd& f) {
        identityHeight = f.height();
        scrolls = f.lbGeneral->verticalScrollBar()->maximum() > 0;
        f.btnCancel->click();
    });
    EXPECT_EQ(identityHeight, capHeight);
    EXPECT_TRUE(scrolls);

    // Stored sizes: each kind its own, never above 80 % of the work area.
    TFLIniFile* ini = OptionsIniFile();
    ASSERT_NE(ini, nullptr);
    // The suffix of the key is the kind, 0 for a password entry. 5000 exceeds both limits, so the
    // editor must open at 1024 x 819 instead.
    ini->WriteInteger("PropsDlg", "w0", 5000);
    ini->WriteInteger("PropsDlg", "h0", 5000);
    QSize pwSize;
    Modify(pw, [&](TfrmNewModPasswd& f) {
        pwSize = f.size();
        // The size is changed after it was read, and Cancel closes the editor: storing the size
        // does not depend on accepting the entry.
        f.resize(700, 650);
        f.btnCancel->click();
    });
    EXPECT_EQ(pwSize, QSize(capWidth, capHeight));
    EXPECT_EQ(ini->ReadInteger("PropsDlg", "w0", 0), 700);
    EXPECT_EQ(ini->ReadInteger("PropsDlg", "h0", 0), 650);
    Modify(card, [&](TfrmNewModPasswd& f) {
        // Ten pixels more than the computed height, so that reopening cannot pass by working out
        // the default again.
        f.resize(660, expected + 10);
        f.btnCancel->click();
    });
    // The password editor is reopened after the card editor stored its size; with one shared size
    // it would come up at 660 wide instead of 700.
    Modify(pw, [&](TfrmNewModPasswd& f) {
        pwSize = f.size();
        f.btnCancel->click();
    });
    Modify(card, [&](TfrmNewModPasswd& f) {
        cardSize = f.size();
        f.btnCancel->click();
    });
    EXPECT_EQ(pwSize, QSize(700, 650));
    EXPECT_EQ(cardSize, QSize(660, expected + 10));
}

TEST_F(EditorWindowTest, CommentsRowFillsThePageButKeeps120)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    int tall = 0, small = 0, last = -1, rows = -1;
    bool scrolls = false;
    Modify(e, [&](TfrmNewModPasswd& f) {
        // A direct resize is used to get a page taller than its rows. The events must be processed
        // before measuring, because the layout is redone through them.
        f.resize(700, 900);
        QApplication::processEvents();
        QWidget* comments = f.memComments->parentWidget();
        tall = comments->height();
        // The comments row gets what the viewport has left after the other rows and 20 pixels.
        EXPECT_EQ(tall, f.lbGeneral->viewport()->height() - (RowsHeight(f) - comments->minimumHeight()) - 20);
        // At the form's minimum height the rows no longer fit: the comments row stops shrinking at
        // 120 and the page scrolls instead.
        f.resize(700, f.minimumHeight());
        QApplication::processEvents();
        small = comments->height();
        scrolls = f.lbGeneral->verticalScrollBar()->maximum() > 0;
        auto* layout = static_cast<QVBoxLayout*>(f.lbGeneral->widget()->layout());
        last = layout->indexOf(comments);
        rows = layout->count();
        f.btnCancel->click();
    });
    EXPECT_GT(tall, 120);
    EXPECT_EQ(small, 120);
    EXPECT_TRUE(scrolls);
    // The count includes the stretch: with 12 layout items the stretch has index 11 and the
    // comments row index 10. The starting values of -1 would fail here, since -1 is not -3.
    EXPECT_EQ(last, rows - 2); // the last row, above the closing stretch
}

TEST_F(EditorWindowTest, HelpKeywordsByKind)
{
    const std::pair<TInfoClass, const char*> table[] = {
        {icPassword, "entry-password"},   {icCreditCard, "entry-credit-card"},
        {icLicense, "entry-software"},    {icIdentity, "entry-identity"},
        {icInformation, "entry-information"}, {icECCard, "entry-banking"},
        {icEncryptedFile, "entry-encrypted-file"}, {icDocument, "entry-document"},
        {icRDP, "entry-rdp"},             {icPuTTy, "entry-putty"},
        {icTeamViewer, "entry-teamviewer"}, {icCertificate, "entry-certificate"},
        {icCustom, "entry-custom"},       {icPasskey, "entry-passkey"},
    };
    // The keyword is worked out from the item passed in, so one form that is never shown serves
    // the whole table.
    TfrmNewModPasswd f(nullptr, &view);
    for (const auto& [kind, keyword] : table) {
        TInfo2Item item;
        item.SetInfoClass(kind);
        f.SetEntryHelpKeyword(&item);
        EXPECT_EQ(f.GeneralHelpKeyword, keyword);
        // Being a link outranks the kind: the same item now gives the linked-entry keyword for
        // each row of the table.
        item.SetIsLink(true);
        f.SetEntryHelpKeyword(&item);
        EXPECT_EQ(f.GeneralHelpKeyword, "entry-linked-entry");
    }
    // The form's keyword is the active page's.
    TInfo2Item* e = db->Passwords().AddEntry(icRDP);
    QStringList keywords;
    Modify(e, [&](TfrmNewModPasswd& f) {
        keywords << f.HelpKeyword;
        // No events are processed between the page change and the second reading, so the keyword
        // has to change together with the page.
        f.PageControl1->setCurrentWidget(f.tsConditional);
        keywords << f.HelpKeyword;
        f.btnCancel->click();
    });
    EXPECT_EQ(keywords, QStringList({"entry-rdp", "add-modify-tab-conditional-access"}));
}

TEST_F(EditorWindowTest, OwnerWindowDecidesParentAndTaskbar)
{
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    QWidget* parentWith = &owner;
    QWidget* parentWithout = &owner;
    // Run is called directly because Modify passes no owner window.
    Run([&](TfrmNewModPasswd& f) {
        parentWith = f.parentWidget();
        f.btnCancel->click();
    }, [&] { return ModifyEntry(&owner, &view, e, false); });
    QApplication::setActiveWindow(&owner);
    // The active window is read back rather than taken to be the owner, so the comparison holds
    // whichever window Qt reports as active.
    QWidget* active = QApplication::activeWindow();
    QWidget* recorded = &owner;
    Run([&](TfrmNewModPasswd& f) {
        parentWithout = f.parentWidget();
        recorded = EditorOwnerWindow();
        EXPECT_TRUE(f.isWindow());
        f.btnCancel->click();
    }, [&] { return ModifyEntry(nullptr, &view, e, false); });
    EXPECT_EQ(parentWith, &owner); // transient child: no taskbar entry of its own
    EXPECT_EQ(parentWithout, nullptr); // a top-level window with its own entry
    EXPECT_EQ(recorded, active); // still centred over the active window
}

TEST_F(EditorWindowTest, KeyboardLabelFollowsTheBroadcast)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    // Static variables can be used by the hooks below without a capture. They keep their values if
    // the test is repeated in one process, hence the reset.
    static QWidget* target = nullptr;
    static int shown = 0, hidden = 0;
    target = nullptr;
    shown = hidden = 0;
    Modify(e, [&](TfrmNewModPasswd& f) {
        EXPECT_TRUE(f.lblVKbd->isEnabled());
        // No keyboard registered: a wiring fault that names itself, never a message; nothing changes.
        try {
            // This part relies on no hooks being set when the test starts. The failed click must
            // leave Tag at 0, the state in which the label offers to show the keyboard.
            f.lblVKbdClick();
            ADD_FAILURE() << "no logic_error";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "VirtualKeyboard is not registered");
        }
        EXPECT_TRUE(Messages.isEmpty());
        EXPECT_EQ(f.lblVKbd->property("Tag").toInt(), 0);

        TVirtualKeyboardLink::SetKeyboardHooks([](QWidget*, QWidget* edit) { ++shown, target = edit; },
                                               [](QWidget*, QWidget*) { ++hidden; });
        // The hook receives the edit that has the focus, so the focus must be in place before the
        // click.
        f.edtDescription->setFocus();
        QApplication::processEvents();
        f.lblVKbdClick();
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(target, f.edtDescription);
        emit TKeyboardBroadcast::Instance().KeyboardVisibilityChanged(1);
        EXPECT_EQ(f.lblVKbd->text(), "Hide virtual keyboard");
        EXPECT_EQ(f.lblVKbd->property("Tag").toInt(), 1);
        // Closed with its own controls: the label turns back.
        emit TKeyboardBroadcast::Instance().KeyboardVisibilityChanged(0);
        EXPECT_EQ(f.lblVKbd->text(), "Show virtual keyboard");
        EXPECT_EQ(f.lblVKbd->property("Tag").toInt(), 0);
        f.lblVKbdClick();
        EXPECT_EQ(shown, 2);
        EXPECT_EQ(hidden, 0);
        // No broadcast comes between these two clicks: showing the keyboard is by itself enough to
        // make the next click hide it.
        f.lblVKbdClick();
        EXPECT_EQ(hidden, 1);
        f.btnCancel->click();
    });
    // The hooks stay registered beyond the editor, and a later run of the check for a missing
    // keyboard would not throw if they were left.
    TVirtualKeyboardLink::SetKeyboardHooks(nullptr, nullptr);
}

TEST_F(EditorWindowTest, ActionsAreUpdatedOnceAfterABurstOfInput)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    int before = -1, afterBurst = -1;
    bool iconAction = true;
    Modify(e, [&](TfrmNewModPasswd& f) {
        // Updates still pending from opening are run first, otherwise they would be counted with
        // the burst.
        QApplication::processEvents();
        before = f.property("ActionUpdates").toInt();
        f.FReadOnly = true; // seen only by the next update
        for (int i = 0; i < 5; ++i) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            // sendEvent delivers at once, without returning to the event loop. The action is
            // therefore still enabled after five releases, and the one queued update runs in
            // processEvents.
            QApplication::sendEvent(f.edtDescription, &release);
        }
        EXPECT_TRUE(f.acSelectIcon->isEnabled());
        QApplication::processEvents();
        afterBurst = f.property("ActionUpdates").toInt();
        iconAction = f.acSelectIcon->isEnabled();
        // The flag was set behind the form's back; it is put back so that the editor closes in its
        // normal mode.
        f.FReadOnly = false;
        f.btnCancel->click();
    });
    EXPECT_GT(before, 0);
    // Five key releases raise the counter by one, for example from 3 to 4, not to 8.
    EXPECT_EQ(afterBurst, before + 1);
    EXPECT_FALSE(iconAction);
}

TEST_F(EditorWindowTest, ReadOnlyRecycleBinEntry)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("binned");
    e->SetPass("kept");
    e->SetImageIndex(12);
    e->SetURLs({"a.example"});
    e->SetCDate(fl::Now() - 10);
    // The entry needs a version in its own history, because the comparison further down selects
    // the first row of the list.
    e->AddToHistory(e->HistoryItems());
    Reload();
    // Reload replaces the database and destroys the old entries, so the pointer has to be looked
    // up again.
    e = Find("binned");
    // The baseline for the comparison at the end. The time of saving is cut out since it differs
    // between two saves of the same data.
    const QByteArray saved = WithoutSaveTime(Save());
    int pickerCalls = 0;
    bool generatorOpened = false, compared = false;
    EXPECT_FALSE(Modify(e, [&](TfrmNewModPasswd& f) {
        EXPECT_TRUE(f.btnOK->isEnabled());
        EXPECT_TRUE(f.btnCancel->isEnabled());
        for (QPushButton* b : f.findChildren<QPushButton*>()) {
            if (b != f.btnOK && b != f.btnCancel) {
                EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
            }
        }
        // These tool buttons are found by their Hint property. The ASSERT below leaves only the
        // script when one is missing; Run then closes the editor.
        QToolButton* extend = nullptr;
        QToolButton* generate = nullptr;
        for (QToolButton* b : f.lbGeneral->widget()->findChildren<QToolButton*>()) {
            if (b->property("Hint").toString() == "Extend")
                extend = b;
            if (b->property("Hint").toString() == "Generate")
                generate = b;
        }
        ASSERT_NE(extend, nullptr);
        ASSERT_NE(generate, nullptr);
        EXPECT_FALSE(extend->isEnabled());
        EXPECT_FALSE(f.imgEntryIcon->isEnabled());
        EXPECT_FALSE(f.acParamStrRightButton->isEnabled());
        EXPECT_FALSE(f.acAddURL->isEnabled());
        // Generate, the picture and the reset do nothing.
        WhenModalOf<TfrmRandPass>([&](TfrmRandPass*) { generatorOpened = true; }, 5);
        generate->click();
        for (int i = 0; i < 2; ++i)
            WhenModalOf<TfrmImageLstEditor>([&](TfrmImageLstEditor*) { ++pickerCalls; }, 5);
        // The handlers are called directly, past the disabled actions, so each must refuse by
        // itself. The two watchers match the two calls that could open the picker.
        f.acSelectIconExecute();
        f.imgIconClick();
        f.acResetIconExecute();
        f.InsertExpireClick(30);
        EXPECT_EQ(f.FTempItem->ImageIndex(), 12);
        // Comparing a version still works.
        f.PageControl1->setCurrentWidget(f.tsVersions);
        // The compare action depends on a selected version, and its state is refreshed only when
        // events are processed.
        f.lvHistory->selectionModel()->setCurrentIndex(f.lvHistory->model()->index(0, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QApplication::processEvents();
        EXPECT_TRUE(f.acCompare->isEnabled());
        EXPECT_FALSE(f.acDeleteVersion->isEnabled());
        EXPECT_FALSE(f.acRestoreVersion->isEnabled());
        WhenModalOf<TfrmCompareDetails>([&](TfrmCompareDetails* d) {
            compared = true;
            // The dialog has to be closed here, or trigger would not return to the script.
            d->reject();
        });
        f.acCompare->trigger();
        // FTempItem is the editor's working copy. Even with a change in it, OK must not write it
        // back, and ModifyEntry returns false.
        f.FTempItem->SetPass("changed anyway"); // never reaches the entry
        f.btnOK->click();
    }, true));
    EXPECT_FALSE(generatorOpened);
    EXPECT_TRUE(compared);
    EXPECT_EQ(pickerCalls, 0);
    EXPECT_EQ(WithoutSaveTime(Save()), saved);
    EXPECT_EQ(e->GetPass(), "kept");
}
