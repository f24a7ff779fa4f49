/*
 * Takes the partial password dialog from its columns, one per character, through ticking and
 * masking to its two ways out: copying to the clipboard and dragging onto another window. The
 * helpers press the real check boxes and send mouse events to the password field, and a recorder
 * takes the place of the typing. Some tests replace hooks, options or an environment variable
 * shared by the whole process and put them back at the end, so that later tests do not inherit
 * them.
 */
#include "../fakes/FakeEditingView.h"
#include "../services/ModuleFolders.h"
#include "../support/PumpEvents.h"
#include "DialogTestEnv.h"
#include "editor/flPartialPassword.h"
#include "model/flPassFile.h"
#include "services/XPStdCtrls.h"
#include "services/flOptions.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrameClipboard.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The entry lives in db, and forms work on the bare pointer. That is why db is declared ahead of
// the form in the tests here.
TInfo2Item* EntryWithPassword(TPassFile& db, const QString& password)
{
    TInfo2Item* e = AddEntry(db.Passwords(), icPassword, QStringLiteral("Bank"));
    e->SetPass(password);
    return e;
}

// Positions count from 1. A click toggles, so a second Tick on the same position clears it. A
// failed assertion leaves only this helper; the test itself goes on.
void Tick(TfrmPartialPassword& form, int position)
{
    ASSERT_NE(form.ColumnCheck(position), nullptr) << position;
    form.ColumnCheck(position)->click();
}

// Records the typing at a point.
struct TypingRecorder {
    TypingRecorder()
    {
        // The callback holds this, so the destructor has to unregister it before Calls goes away.
        SetClickAndTypeAtPoint([this](TInfo2Item* entry, const QPoint& point, const QString& text, QString&) {
            Calls.push_back({entry, point, text});
            return true;
        });
        // The probe returns the reason why typing is impossible; an empty one lets the drag go
        // through to the callback, whatever session the tests run in.
        TfrmPartialPassword::TypingUnavailableProbe() = [] { return QString(); };
    }
    ~TypingRecorder()
    {
        SetClickAndTypeAtPoint(nullptr);
        TfrmPartialPassword::TypingUnavailableProbe() = FSavedProbe;
    }
    // Member initialisers run before the constructor's body, so this keeps the previous probe even
    // though it stands below the constructor that replaces it.
    std::function<QString()> FSavedProbe = TfrmPartialPassword::TypingUnavailableProbe();
    struct Call {
        TInfo2Item* Entry;
        QPoint Point;
        QString Text;
    };
    std::vector<Call> Calls;
};

// Press on the partial password, cursor to the target, hold, release there. A hold meant to
// start the drag lasts until the drag has begun, however late the detection timer runs.
void Drag(TfrmPartialPassword& form, const QPoint& to, int holdMs, bool startsDrag = false)
{
    TPasswordEditXP* edit = form.edtPassword;
    const QPoint from = edit->mapToGlobal(edit->rect().center());
    // The cursor is moved as well as the events sent, so code that asks QCursor and code that
    // reads the event see the same place.
    QCursor::setPos(from);
    QMouseEvent press(QEvent::MouseButtonPress, edit->rect().center(), from, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(edit, &press);
    // The cursor reaches the target before the hold starts, so the distance is already there when
    // the detection timer runs out.
    QCursor::setPos(to);
    WaitMs(holdMs);
    if (startsDrag) {
        PumpUntil([&form] { return form.Dragging(); }, 30000);
        // An EXPECT rather than an ASSERT, so that the release below is still sent and the field
        // is not left pressed.
        EXPECT_TRUE(form.Dragging()) << "the hold started no drag";
    }
    // In a move event no button has changed but the left one is still held. In the release it is
    // the reverse: the left button changed and none is held.
    QMouseEvent move(QEvent::MouseMove, edit->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, edit->mapFromGlobal(to), to, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(edit, &release);
}

} // namespace

TEST(PartialPassword, OneColumnPerCharacterAndAnEmptyPasswordGivesNone)
{
    TPassFile db;
    struct Case {
        QString Password;
        QStringList Characters;
    };
    // "😀" and "𝄞" are surrogate pairs; "é" is precomposed.
    for (const Case& c :
         {Case{QString(), {}}, Case{QStringLiteral("ab"), {"a", "b"}},
          Case{QStringLiteral("x\U0001F600é1\U0001D11E"),
               {"x", QStringLiteral("\U0001F600"), QStringLiteral("é"), "1", QStringLiteral("\U0001D11E")}}}) {
        TfrmPartialPassword form;
        // Columns go by character, not by UTF-16 unit: the third password has 7 units but gives 5
        // columns, since each surrogate pair stays together.
        form.BuildColumns(EntryWithPassword(db, c.Password));
        ASSERT_EQ(form.ColumnCount(), c.Characters.size()) << c.Password.toStdString();
        for (int p = 1; p <= form.ColumnCount(); ++p) {
            EXPECT_EQ(form.ColumnEdit(p)->Text(), c.Characters[p - 1]);
            EXPECT_EQ(form.ColumnEdit(p)->property("Tag").toInt(), p);
            auto* number = form.findChild<QLabel*>(QStringLiteral("Position%1").arg(p));
            ASSERT_NE(number, nullptr);
            EXPECT_EQ(number->text(), QString::number(p));
        }
        // With nothing ticked there is nothing to copy, so OK stays disabled for the filled
        // passwords as well as the empty one.
        EXPECT_FALSE(form.btnOK->isEnabled());
    }
}

TEST(PartialPassword, TickedPositionsGiveTheirCharactersInPositionOrder)
{
    TPassFile db;
    TfrmPartialPassword form;
    // The emoji is position 4 and "e" is 5. Counted in UTF-16 units, 5 would be the second half of
    // the emoji.
    form.BuildColumns(EntryWithPassword(db, QStringLiteral("abc\U0001F600efg")));
    Tick(form, 5);
    EXPECT_EQ(form.PartialPassword(), QStringLiteral("e"));
    EXPECT_TRUE(form.btnOK->isEnabled());
    Tick(form, 2);
    // 5 was ticked before 2, yet the result is "be": the order of the positions counts, not that
    // of the clicks.
    EXPECT_EQ(form.PartialPassword(), QStringLiteral("be"));
    Tick(form, 4);
    EXPECT_EQ(form.PartialPassword(), QStringLiteral("b\U0001F600e"));
    // The same three positions again, which unticks them and must bring back the empty result and
    // the disabled OK.
    Tick(form, 2);
    Tick(form, 4);
    Tick(form, 5);
    EXPECT_EQ(form.PartialPassword(), QString());
    EXPECT_FALSE(form.btnOK->isEnabled());
}

TEST(PartialPassword, MaskFollowsTheDatabaseAndTheHideBoxAndTopMostKeepsThePlace)
{
    TPassFile db;
    TInfo2Item* entry = EntryWithPassword(db, QStringLiteral("pw"));
    {
        TfrmPartialPassword form;
        form.BuildColumns(entry);
        EXPECT_TRUE(form.chkHide->isChecked()) << "masked without an active view";
        EXPECT_EQ(form.ColumnEdit(1)->PasswordCharXP(), QLatin1Char('*'));
        EXPECT_EQ(form.edtPassword->PasswordCharXP(), QLatin1Char('*'));
        form.chkHide->click();
        // A null QChar means that no mask is in use and the text is readable. The hide box governs
        // the columns and the combined field together.
        EXPECT_EQ(form.ColumnEdit(1)->PasswordCharXP(), QChar());
        EXPECT_EQ(form.ColumnEdit(2)->PasswordCharXP(), QChar());
        EXPECT_EQ(form.edtPassword->PasswordCharXP(), QChar());
    }
    {
        // "Always on Top" moves the dialog into the top-most band and out again, where it was.
        TfrmPartialPassword form;
        form.setGeometry(30, 40, 420, 300);
        form.show();
        const QRect placed = form.geometry();
        form.chkTopMost->click();
        EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
        // Qt hides a window when its flags change, so the dialog has to show itself again and keep
        // its place; this and the next check cover both.
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.geometry(), placed);
        form.chkTopMost->click();
        EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Partial Password Builder"));
    }
    db.LastShowEditPass = true;
    TFakeStorageView view(&db);
    // The hide box takes its start value from the database of the active view. The scope is
    // declared after view, so the view stops being active before it is destroyed.
    TActiveViewScope active(&view);
    TfrmPartialPassword form;
    form.BuildColumns(entry);
    EXPECT_FALSE(form.chkHide->isChecked());
    EXPECT_EQ(form.ColumnEdit(2)->PasswordCharXP(), QChar());
}

TEST(PartialPassword, CopyHidesTheMainWindowMeanwhileAndCopiesASecretThatIsCleared)
{
    QTemporaryDir dir;
    UseTemporaryProgramFolders(dir);
    TdmStorage module;
    QStringList notices;
    ClipboardCopyHooks().Notification = [&notices](const QString& text) { notices << text; };
    ClipboardCopyHooks().Sound = [] {};
    ResetCopyAttempts();
    const int savedDelay = Options().ClipDel;
    Options().ClipDel = 1;
    TPassFile db;
    TInfo2Item* entry = EntryWithPassword(db, QStringLiteral("12345678"));
    QWidget main;
    main.show();
    SetMainForm(&main);

    // A known text on the clipboard makes it visible that Close copied nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    bool hiddenMeanwhile = false;
    OnModal<TfrmPartialPassword>([&](TfrmPartialPassword* d) {
        // Visibility can only be sampled from inside the modal script, because the main window is
        // back by the time ExecutePartialPassword returns.
        hiddenMeanwhile = !main.isVisible();
        EXPECT_GT(ModalDialogCount(), 0);
        d->btnClose->click();
    });
    EXPECT_FALSE(ExecutePartialPassword(entry));
    EXPECT_TRUE(hiddenMeanwhile);
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "Close copies nothing";

    OnModal<TfrmPartialPassword>([&](TfrmPartialPassword* d) {
        hiddenMeanwhile = !main.isVisible();
        d->ColumnCheck(8)->click();
        d->ColumnCheck(3)->click();
        d->btnOK->click();
    });
    EXPECT_TRUE(ExecutePartialPassword(entry));
    EXPECT_TRUE(hiddenMeanwhile);
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(ModalDialogCount(), 0);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Ticked as 8 and then 3, copied as "38", in position order.
    EXPECT_EQ(data->text(), QStringLiteral("38"));
    // Clipboard managers that honour this hint keep the text out of their history.
    EXPECT_EQ(data->data(PasswordManagerHintMime), QByteArray("secret"));
    EXPECT_EQ(notices.size(), 1) << "the copy notice";
    EXPECT_EQ(entry->UsageCount(), 0) << "no view of the database counts the use";
    // The copy started the clearing timer; it runs out now rather than after the option's second.
    ASSERT_TRUE(ClipboardTimer()->isActive());
    ClipboardTimer()->start(10);
    PumpUntil([] { return QGuiApplication::clipboard()->text().isEmpty(); }, 30000);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty()) << "cleared after the delay";

    // A hidden main window stays hidden.
    main.hide();
    OnModal<TfrmPartialPassword>([](TfrmPartialPassword* d) { d->btnClose->click(); });
    ExecutePartialPassword(entry);
    EXPECT_FALSE(main.isVisible());
    // main is a local widget, so the registration has to go before it is destroyed.
    SetMainForm(nullptr);
    Options().ClipDel = savedDelay;
    ClipboardCopyHooks() = TClipboardCopyHooks();
    ResetCopyAttempts();
}

TEST(PartialPassword, DragTypesAtTheDropPointOnlyAfterARealDrag)
{
    TPassFile db;
    TInfo2Item* entry = EntryWithPassword(db, QStringLiteral("abcdefg"));
    TypingRecorder typing;
    TfrmPartialPassword form;
    form.BuildColumns(entry);
    form.setGeometry(20, 20, 400, form.height()); // room for the target on the offscreen screen
    form.show();
    QWidget target;
    // The target stands 40 pixels to the right of the form, so the two do not overlap and a drop
    // there cannot land on the dialog.
    target.setGeometry(form.frameGeometry().right() + 40, 40, 200, 120);
    target.show();
    const QPoint onTarget = target.mapToGlobal(target.rect().center());

    // Nothing to drag before a position is ticked.
    Drag(form, onTarget, 350);
    EXPECT_TRUE(typing.Calls.empty());
    Tick(form, 5);
    Tick(form, 2);

    struct Case {
        const char* What;
        QPoint To;
        int HoldMs;
        bool StartsDrag;
        bool Types;
    };
    // One pixel each way is less than the distance Qt asks for before a press becomes a drag, so
    // even a long hold starts nothing.
    const QPoint nearby = form.edtPassword->mapToGlobal(form.edtPassword->rect().center()) + QPoint(1, 1);
    const QPoint onDialog = form.mapToGlobal(QPoint(5, 5));
    // Each of the first three cases breaks one condition: held too briefly, moved too little, or
    // dropped on the dialog itself. Only the last meets them all and types. The third does start a
    // drag, which then ends without typing.
    for (const Case& c : {Case{"released within 200 ms", onTarget, 60, false, false},
                          Case{"stayed inside the drag rectangle", nearby, 350, false, false},
                          Case{"dropped on the dialog itself", onDialog, 350, true, false},
                          Case{"dropped on another window", onTarget, 350, true, true}}) {
        typing.Calls.clear();
        Drag(form, c.To, c.HoldMs, c.StartsDrag);
        EXPECT_FALSE(form.Dragging()) << c.What;
        // Must be an ASSERT, because the lines below read Calls[0].
        ASSERT_EQ(typing.Calls.size(), c.Types ? 1u : 0u) << c.What;
        if (c.Types) {
            EXPECT_EQ(typing.Calls[0].Entry, entry);
            EXPECT_EQ(typing.Calls[0].Point, onTarget);
            EXPECT_EQ(typing.Calls[0].Text, QStringLiteral("be"));
        }
    }
    EXPECT_TRUE(form.isVisible()) << "dragging does not close the dialog";
}

TEST(PartialPassword, DragSaysWhenTypingIsUnavailable)
{
    TPassFile db;
    const QByteArray savedSession = qgetenv("XDG_SESSION_TYPE");
    struct Case {
        bool Registered;
        const char* Session;
        QString Reason;
    };
    // The shell's own typing and a stand-in alike are not reached where nothing can be typed.
    for (const Case& c : {Case{false, "wayland",
                               QStringLiteral("Typing into other windows is not available in a Wayland session.")},
                          Case{true, "wayland",
                               QStringLiteral("Typing into other windows is not available in a Wayland session.")}}) {
        // No probe is installed here, so the dialog's own check runs and finds the session type in
        // this variable.
        qputenv("XDG_SESSION_TYPE", c.Session);
        int typed = 0;
        // The second case registers a callback that would count a typing; the message must be the
        // same and the count must stay 0.
        if (c.Registered)
            SetClickAndTypeAtPoint([&typed](TInfo2Item*, const QPoint&, const QString&, QString&) {
                ++typed;
                return true;
            });
        TMessageRecorder messages;
        TfrmPartialPassword form;
        form.BuildColumns(EntryWithPassword(db, QStringLiteral("abc")));
        form.setGeometry(20, 20, 400, form.height());
        form.show();
        Tick(form, 1);
        QWidget target;
        target.setGeometry(form.frameGeometry().right() + 40, 40, 100, 80);
        target.show();
        // The drag itself still starts; the reason is given in a message instead of anything being
        // typed.
        Drag(form, target.mapToGlobal(target.rect().center()), 350, true);
        EXPECT_EQ(messages.Texts, QStringList{QStringLiteral("Typing the partial password into another program: ") +
                                              c.Reason});
        EXPECT_EQ(typed, 0);
        // The picture that follows the cursor during a drag must not stay on the screen when
        // typing is refused.
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->objectName() == QLatin1String("DragImage") && w->isVisible());
        // The callback refers to typed, which ends with this pass of the loop.
        SetClickAndTypeAtPoint(nullptr);
    }
    qputenv("XDG_SESSION_TYPE", savedSession);
}
