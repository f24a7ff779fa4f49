#pragma once
// Small helpers that several of the view's files use; one definition here, so the files of a unity
// batch share it instead of each keeping a copy under a name of its own.
#include "platform/flX11Foreground.h"
#include "services/flDialogTemplate.h"
#include "services/flProgress.h"
#include "shell/flMainFrame.h"
#include "views/topbar/flTopBar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

// The top bar while it stands for the main window and shows that database; null otherwise. Then
// the bar's choice of folder and entry is the view's.
inline TfrmTopBar* ShowingTopBar(const TPassFile* database)
{
    TfrmTopBar* bar = TopBarActive ? TopBarForm() : nullptr;
    return bar && database && bar->WorkingFile == database ? bar : nullptr;
}

// The first "%s" of a text takes value (a "%s" inside value stays as it is); a text with several
// placeholders is filled one call per placeholder, in their order.
inline QString ArgS(QString text, const QString& value)
{
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    return at < 0 ? text : text.replace(at, 2, value);
}

// The first "%d" of a text takes the number.
inline QString ArgD(QString text, qint64 value)
{
    const qsizetype at = text.indexOf(QLatin1String("%d"));
    return at < 0 ? text : text.replace(at, 2, QString::number(value));
}

// Whether one of the windows holds the keyboard. On X11 the server's input focus tells: the
// toolkit keeps a window it lost the focus from active for a while, in case the focus comes back.
inline bool HoldsKeyboard(const QList<const QWidget*>& windows)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const uint32_t focus = fl::X11KeyboardTarget().FocusTopLevel;
        if (!focus) return false;
        for (const QWidget* w : windows)
            if (w && w->isVisible() && w->internalWinId() && fl::X11TopLevelOf(uint32_t(w->internalWinId())) == focus)
                return true;
        return false;
    }
    const QWidget* active = QApplication::activeWindow();
    for (const QWidget* w : windows)
        if (w && w == active) return true;
    return false;
}

// The progress window of a long command, with the view disabled meanwhile. Disabling sends the
// keyboard focus out of the view, where the view's keys (Del, F2, a lock) do nothing: at the end
// it goes back where it was, unless that widget is gone or hidden meanwhile.
class TViewProgress {
public:
    TViewProgress(QWidget* view, const QString& title, int count)
        : FView(view), FFocus(view->window()->focusWidget()), FWindowWasActive(view->window()->isActiveWindow())
    {
        if (FFocus && !view->isAncestorOf(FFocus))
            FFocus = nullptr;
        ShowProgress(title, QString(), 0, count);
        view->setEnabled(false);
    }
    ~TViewProgress() { End(); }
    TViewProgress(const TViewProgress&) = delete;
    TViewProgress& operator=(const TViewProgress&) = delete;
    // The view enabled again, the window closed and the focus back; once.
    void End()
    {
        if (FEnded)
            return;
        FEnded = true;
        if (FView)
            FView->setEnabled(true);
        // The progress window has the keyboard when the user clicked into it (or the platform
        // activates what it shows): it goes back to the window the command took it from, where
        // the view's keys (Ctrl+Ins) then work without a click. Whoever else has it keeps it: a
        // program the user clicked into just now is never robbed of the keyboard.
        QList<const QWidget*> progress{ProgressWindow()};
        for (const QWidget* w : QApplication::topLevelWidgets())
            if (IsStandInWindow(w)) progress << w;
        const bool progressHeldIt = HoldsKeyboard(progress);
        CloseProgress();
        if (FView && FView->window()->isVisible() && FWindowWasActive && progressHeldIt)
            FView->window()->activateWindow();
        if (FFocus && FFocus->isVisible() && FFocus->isEnabled())
            FFocus->setFocus(Qt::OtherFocusReason);
    }

private:
    QPointer<QWidget> FView;
    QPointer<QWidget> FFocus;
    bool FWindowWasActive;
    bool FEnded = false;
};
