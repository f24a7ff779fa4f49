// The main window's icon in the notification area, its menu and hint, and hiding the window
// only where that icon can bring it back.
#include "shell/flMainFrameTray.h"

#include "platform/flProductName.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameInternal.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>

std::function<bool()>& TrayAvailableProbe()
{
    static std::function<bool()> probe;
    return probe;
}

bool TrayAvailable()
{
    const auto& probe = TrayAvailableProbe();
    return probe ? probe() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TfrmMain::CreateTrayIcon()
{
    if (FTrayIcon) return;
    FTrayIcon = new QSystemTrayIcon(this);
    FTrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    pmTrayIcon = new QMenu(this);
    pmTrayIcon->setObjectName(QStringLiteral("pmTrayIcon"));
    auto add = [this](const char* name) {
        if (QAction* a = Action(QString::fromLatin1(name))) pmTrayIcon->addAction(a);
    };
    add("acRestore");
    add("acOptions");
    pmTrayIcon->addSeparator();
    add("acGeneratePassword");
    pmTrayIcon->addSeparator();
    add("acAbout");
    pmTrayIcon->addSeparator();
    add("acExit");
    // The menu is shown by the right-button handler, not by the tray host, so that it is refused
    // while a dialog is open.
    connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) TrayIconClick();
        else if (reason == QSystemTrayIcon::Context) TrayIconMouseUp(Qt::RightButton);
    });
}

void TfrmMain::UpdateTrayIcon()
{
    CreateTrayIcon();
    QString hint = fl::kProgramTitle;
    int image = 1;
    if (Action(QStringLiteral("acLockAll"))->isEnabled()) {
        image = 0;
        if (IDatabaseView* view = ActiveView(); view && view->IsLoaded())
            hint += QLatin1Char('\n') + QFileInfo(view->LocalFileName()).fileName();
    } else {
        hint += QLatin1Char('\n') +
LangText("TdmStorage", "strSNoOpenDatabases");
    }
    if (dmStorage) FTrayIcon->setIcon(dmStorage->imlTrayIcons.Icon(image));
    FTrayIcon->setProperty("ImageIndex", image);
    FTrayIcon->setToolTip(hint);
    FTrayIcon->setVisible(true);
}

void TfrmMain::TrayIconClick() { Action(QStringLiteral("acRestore"))->trigger(); }

void TfrmMain::TrayIconMouseUp(Qt::MouseButton button)
{
    if (button != Qt::RightButton || ModalDialogCount() > 0 || !pmTrayIcon) return;
    BringWindowToFront(this);
    QCoreApplication::processEvents();
    pmTrayIcon->popup(QCursor::pos());
}

void TfrmMain::HideToTray()
{
    if (TrayAvailable() && FTrayIcon && FTrayIcon->isVisible()) {
        hide();
        return;
    }
    // A window the client hid (the top bar stands for it, or a lock hid it) stays unmapped:
    // mapping it, even minimized, lets the window manager hand it the keyboard. The show/hide key
    // and a later start bring it back. A locked start, never shown yet, waits in the taskbar.
    if (!isVisible() && testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        IsMinimized = true;
        return;
    }
    // Nothing on the desktop could bring a hidden window back: it stays in the taskbar.
    showMinimized();
}

void TfrmMain::ReleaseTrayIcon()
{
    if (FTrayIcon) FTrayIcon->hide();
}
