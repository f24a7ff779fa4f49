#include "shell/flCommandKeys.h"

#include "services/flDialogTemplate.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace {

bool Matches(const QAction* action, const QKeyEvent& key)
{
    if (!action) return false;
    const QKeySequence typed(QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    for (const QKeySequence& s : action->shortcuts())
        if (s == typed) return true;
    return false;
}

// The window a closing or hidden window gives the keyboard back to.
QWidget* OwnerWindow(const QWidget* window)
{
    return window->parentWidget() ? window->parentWidget()->window() : nullptr;
}

class TCommandKeys final : public QObject {
public:
    explicit TCommandKeys(TfrmMain* main) : QObject(main), FMain(main) {}

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        auto* key = static_cast<QKeyEvent*>(e);
        QAction* command = LostCommandKey(FMain, static_cast<QWidget*>(watched), *key);
        if (!command) return false;
        key->accept();
        command->trigger();
        return true;
    }

private:
    TfrmMain* FMain;
};

} // namespace

void InstallCommandKeys(TfrmMain* main)
{
    qApp->installEventFilter(new TCommandKeys(main));
}

QAction* LostCommandKey(TfrmMain* main, QWidget* receiver, const QKeyEvent& key)
{
    // A held key repeats: one command per press. Only the user's keyboard counts: a key the
    // program sends itself (the on-screen keyboard's) goes where it was sent.
    if (!main || !receiver || !key.spontaneous() || key.isAutoRepeat() || QCoreApplication::closingDown())
        return nullptr;
    QAction* lockAll = main->Action(QStringLiteral("acLockAll"));
    IDatabaseView* view = ActiveView();
    QWidget* viewWidget = view ? view->Widget() : nullptr;
    QAction* lock = viewWidget ? viewWidget->findChild<QAction*>(QStringLiteral("acLock"), Qt::FindDirectChildrenOnly) : nullptr;
    QAction* close = viewWidget ? viewWidget->findChild<QAction*>(QStringLiteral("acClose"), Qt::FindDirectChildrenOnly) : nullptr;
    QAction* command = Matches(lockAll, key) ? lockAll : Matches(lock, key) ? lock : Matches(close, key) ? close : nullptr;
    if (!command || !command->isEnabled()) return nullptr;
    // An open menu or a dialog on screen takes its own keys; no lock or close reaches past it.
    if (QApplication::activePopupWidget()) return nullptr;
    QWidget* window = receiver->window();
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible() && !IsStandInWindow(modal))
        return nullptr;
    bool lost = false;
    if (IsStandInWindow(window)) {
        // A progress or wait window that got the keyboard stands for the main window.
        lost = true;
    } else if (window == main) {
        // The main window has the key but cannot run it: it is not active again yet after a
        // window closed, or the view is disabled by its long command (the focus out of it).
        if (!main->isVisible()) return nullptr;
        const bool inactive = QApplication::activeWindow() != main;
        const bool viewHeld = viewWidget && (!viewWidget->isEnabled() || !QApplication::focusWidget());
        lost = inactive || (command != lockAll && viewHeld);
    } else if (!window->isVisible()) {
        // A dialog just closed still gets the keys typed before the main window is active again.
        for (QWidget* w = OwnerWindow(window); w; w = OwnerWindow(w))
            if (w == main) {
                lost = true;
                break;
            }
    }
    if (!lost) return nullptr;
    // A view's key needs its view on screen.
    if (command != lockAll && (!main->isVisible() || !viewWidget || !viewWidget->isVisible())) return nullptr;
    return command;
}
