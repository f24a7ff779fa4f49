#pragma once
// The modal sign-in window on the web engine, behind the platform's sign-in seam.
#include "platform/flWebSignIn.h"

#include <QDialog>

class QWebEngineProfile;
class QWebEngineView;

namespace fl {

class TWebSignInWindow : public QDialog {
    Q_OBJECT
public:
    explicit TWebSignInWindow(const TWebSignInRequest& request, QWidget* parent = nullptr);
    ~TWebSignInWindow() override;
    QWebEngineView* WebBrowser() const { return FWebBrowser; }
    // Blocks the navigation and ends the window after the current event.
    void EndWith(bool ok);

protected:
    void showEvent(QShowEvent* e) override;

private:
    TWebSignInRequest FRequest;
    QWebEngineProfile* FProfile = nullptr;
    QWebEngineView* FWebBrowser = nullptr;
    bool FEnding = false;
};

// Runs the window modally (the runner the client registers).
bool RunWebSignIn(const TWebSignInRequest& request);
// Shows a window that frees itself when closed (the shower the client registers).
void ShowWebSignIn(const TWebSignInRequest& request);
void RegisterWebSignIn();

} // namespace fl
