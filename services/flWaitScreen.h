#pragma once
// The please-wait window: one modeless instance, driven by plain routines. Long steps on the
// GUI thread poll GWaitCancel while they pump events.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;

// Set by the Cancel button, cleared when the window goes away.
extern bool GWaitCancel;

class TfrmWaitScreen : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWaitScreen(QWidget* owner = nullptr);
    QLabel* Label1;
    QWidget* pnlBottom;
    QPushButton* btnCancel;

private:
    TLangTexts siLang{QStringLiteral("TfrmWaitScreen"), &LangDispatcher()};
};

void ShowWaitScreenEx(const QString& text, bool showCancel);
void ShowWaitScreen();
void HideWaitScreen();
// The window while it exists (tests and callers that drive it).
TfrmWaitScreen* WaitScreen();
