#pragma once
// The bottom row the sign-on dialogs share: the on-screen keyboard link on the left, OK (the
// default button) and Cancel on the right; their captions come from the form's texts.
#include "services/flDialogTemplate.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

inline QWidget* SignOnButtonRow(QWidget* parent, TVirtualKeyboardLink*& keyboard, QPushButton*& ok, const char* okName,
                                QPushButton*& cancel, const char* cancelName)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(0, 0, 0, 0);
    keyboard = new TVirtualKeyboardLink(panel);
    keyboard->setObjectName(QStringLiteral("lblVKbd"));
    keyboard->setVisible(TVirtualKeyboardLink::HasKeyboard());
    ok = new QPushButton(panel);
    ok->setObjectName(QLatin1String(okName));
    ok->setDefault(true);
    cancel = new QPushButton(panel);
    cancel->setObjectName(QLatin1String(cancelName));
    buttons->addWidget(keyboard);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    return panel;
}
