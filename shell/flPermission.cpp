#include "shell/flPermission.h"

#include "platform/flFormat.h"
#include "platform/flProductName.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <memory>

TfrmPermission::TfrmPermission(QWidget* owner) : TfrmServerPrompt(owner, "frmPermission")
{
    lblText = AddText("lblText", 1);
    btnAllow = AddButton("btnAllow");
    btnCancel = AddButton("btnCancel");
    // Cancel is the default: a key press meant for another window must not allow access.
    btnCancel->setDefault(true);
    connect(btnAllow, &QPushButton::clicked, this, [this] { done(mrAllow); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancelled); });

    siLang.OnChangeLanguage = [this] { UpdateTitle(); };
    siLang.Attach(this);
}

void TfrmPermission::UpdateTitle()
{
    lblTitle->setText(fl::Format(siLang.Tx("txtTitle"), {fl::kProgramTitle}));
}

void TfrmPermission::showEvent(QShowEvent* event)
{
    TfrmServerPrompt::showEvent(event);
    UpdateTitle();
}

bool ExecuteAccessPermission()
{
    // exec holds the modal-dialog counter up while the prompt runs.
    auto form = std::make_unique<TfrmPermission>(QApplication::activeWindow());
    return form->exec() == TfrmPermission::mrAllow;
}
