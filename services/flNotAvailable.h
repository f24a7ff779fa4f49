#pragma once

#include "platform/flProductName.h"
#include "services/flTaskDialog.h"

#include <QApplication>
#include <QWidget>

// What a command says while the routine behind it is not registered in this program.
inline void ShowNotAvailable(QWidget* owner = nullptr)
{
    MessageDlg(owner ? owner : QApplication::activeWindow(), fl::kProductName,
               QStringLiteral("Not available yet."), TDialogIcon::Information);
}
