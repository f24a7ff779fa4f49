/*
 * Keeps a single top-level wait window and drives it through free functions. The first show
 * creates the window and later shows reuse it; GWaitScreen is a QPointer, so it falls back to null
 * if the window is destroyed elsewhere. Cancel only raises GWaitCancel and stops nothing itself:
 * the running step has to poll the flag.
 */
#include "services/flWaitScreen.h"

#include "services/flDialogTemplate.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

bool GWaitCancel = false;

namespace {
QPointer<TfrmWaitScreen> GWaitScreen;
}

TfrmWaitScreen::TfrmWaitScreen(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmWaitScreen"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(siLang.Tx(QStringLiteral("txtSending")), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    layout->addWidget(Label1);
    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->addStretch();
    btnCancel = new QPushButton(pnlBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(btnCancel);
    layout->addWidget(pnlBottom);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        GWaitCancel = true;
        btnCancel->setEnabled(false);
    });
    siLang.Attach(this);
}

TfrmWaitScreen* WaitScreen()
{
    return GWaitScreen.data();
}

void ShowWaitScreenEx(const QString& text, bool showCancel)
{
    if (!GWaitScreen) {
        GWaitScreen = new TfrmWaitScreen(nullptr);
        GWaitScreen->setWindowTitle(QApplication::applicationDisplayName());
    }
    // An empty text keeps what the label already shows, which is what ShowWaitScreen relies on.
    if (!text.isEmpty())
        GWaitScreen->Label1->setText(text);
    GWaitScreen->pnlBottom->setVisible(showCancel);
    ShowStandInWindow(GWaitScreen);
    CenterOnMainForm(GWaitScreen);
    // repaint draws at once; update would wait for the event loop, which a long step on this
    // thread may not reach soon.
    GWaitScreen->repaint();
}

void ShowWaitScreen()
{
    ShowWaitScreenEx(QString(), false);
}

void HideWaitScreen()
{
    QWidget* main = MainForm();
    const bool wasEnabled = main ? main->isEnabled() : true;
    // The main form is enabled before the window goes: a disabled form cannot take the activation,
    // and another program's window could come to the front. Its former state is put back
    // afterwards.
    if (main)
        main->setEnabled(true);
    delete GWaitScreen.data();
    if (main)
        main->setEnabled(wasEnabled);
    GWaitScreen = nullptr;
    GWaitCancel = false;
}
