// Dragging the partial password onto another window types it there, under a real X server. The
// typing at the drop point stands in for the shell's auto-type routine: it finds the window
// under the point and types into it with XTest.
#include "../support/PumpEvents.h"
#include "editor/flPartialPassword.h"
#include "model/flPassFile.h"
#include "platform/flX11Pointer.h"
#include "platform/flX11Typing.h"
#include "services/XPStdCtrls.h"
#include "shell/flEntryToolSeams.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Installs a click-and-type handler for as long as the object lives. The handler captures this, so
// the destructor clears it again before Calls goes away.
struct XTestTyping {
    XTestTyping()
    {
        SetClickAndTypeAtPoint([this](TInfo2Item*, const QPoint& point, const QString& text, QString& error) {
            ++Calls;
            const uint32_t window = fl::X11TopLevelWindowAt(point);
            if (!window) {
                error = QStringLiteral("no window at the point");
                return false;
            }
            // The typist thread writes ok and error before it sets finished, and join() comes
            // before ok is returned, so the GUI thread reads them only once they are final. If 10
            // seconds pass first, pumping ends and join() still waits for the thread.
            std::atomic_bool finished = false;
            bool ok = false;
            // Typing runs beside the GUI thread, which must read the events as they arrive.
            std::thread typist([&] {
                fl::TX11Typer typer;
                // The chain stops at the first step that fails, and the typer's reason is then
                // passed on, whichever step it was.
                ok = typer.Available() && typer.ActivateWindow(window) && typer.TypeText(text);
                if (!ok)
                    error = typer.Reason();
                finished = true;
            });
            PumpUntil([&] { return finished.load(); }, 10000);
            typist.join();
            return ok;
        });
    }
    ~XTestTyping() { SetClickAndTypeAtPoint(nullptr); }
    int Calls = 0;
};

// Plays one drag. The press and release are sent straight to the edit, while the real pointer is
// moved alongside them; holdMs is the time the button stays down. A PumpUntil whose condition is
// never true is a plain wait that keeps events flowing.
void Drag(TfrmPartialPassword& form, const QPoint& to, int holdMs)
{
    TPasswordEditXP* edit = form.edtPassword;
    const QPoint from = edit->mapToGlobal(edit->rect().center());
    QCursor::setPos(from);
    PumpUntil([] { return false; }, 50);
    QMouseEvent press(QEvent::MouseButtonPress, edit->rect().center(), from, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(edit, &press);
    QCursor::setPos(to);
    PumpUntil([] { return false; }, holdMs);
    // The release goes to the edit where the press began, so its local position lies outside the
    // edit. Only the global position names the drop point.
    QMouseEvent release(QEvent::MouseButtonRelease, edit->mapFromGlobal(to), to, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(edit, &release);
}

} // namespace

TEST(PartialPasswordDrag, DropOnAWindowTypesExactlyThePartialPassword)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    if (!fl::X11TypingUnavailableReason().isEmpty())
        GTEST_SKIP() << fl::X11TypingUnavailableReason().toStdString();
    XTestTyping typing;
    TPassFile db;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    entry->SetPass(QStringLiteral("Tr0ub4dor&3x"));
    TfrmPartialPassword form;
    form.BuildColumns(entry);
    form.move(10, 10);
    form.show();
    // The columns are ticked out of order on purpose. Counted from 1, position 2 of the password
    // is "r", 7 is "d" and 10 is "&", so the expected text "rd&" follows position order, not click
    // order.
    for (int position : {10, 2, 7})
        form.ColumnCheck(position)->click();

    QWidget target;
    auto* layout = new QVBoxLayout(&target);
    auto* field = new QLineEdit(&target);
    layout->addWidget(field);
    // Placed to the right of the form's frame so that the two windows don't overlap and the drop
    // point belongs to the target.
    target.setGeometry(form.frameGeometry().right() + 60, 60, 300, 120);
    target.show();
    field->setFocus();
    PumpUntil([&] { return target.isVisible() && form.isVisible(); }, 3000);
    // isVisible() turns true with show(), before the X server need have mapped the windows, hence
    // the extra wait.
    PumpUntil([] { return false; }, 200);
    const QPoint onTarget = target.mapToGlobal(target.rect().center());

    // A release within 200 ms types nothing.
    Drag(form, onTarget, 80);
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(typing.Calls, 0);
    EXPECT_TRUE(field->text().isEmpty());

    Drag(form, onTarget, 400);
    PumpUntil([&] { return field->text().size() >= 3; }, 5000);
    // A surplus character would arrive after the third, so the exact comparison waits a little
    // longer.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(typing.Calls, 1);
    EXPECT_EQ(field->text(), QStringLiteral("rd&"));
    EXPECT_TRUE(form.isVisible());
}
