/*
 * Shows a provider's sign-in page in a dialog and turns the caller's verdicts on navigations and
 * finished loads into the dialog's result. The page asks OnNavigate before a navigation, the
 * window reports finished loads to OnLoaded and OnCompleted, and verdicts from either route go to
 * EndWith, which closes the dialog once. The modal runner returns the result, while the modeless
 * shower leaves the caller to learn the outcome from its hooks.
 */
#include "platform/web/flWebSignInWindow.h"

#include "platform/web/flWebEngine.h"
#include "platform/flExceptions.h"
#include "platform/flWebEngineSandbox.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace fl {

namespace {

class TSignInPage : public QWebEnginePage {
public:
    TSignInPage(QWebEngineProfile* profile, TWebSignInWindow* window, std::function<TWebNavigation(const QUrl&)> hook)
        : QWebEnginePage(profile, window), FWindow(window), FHook(std::move(hook))
    {
    }

protected:
    // Sees every navigation, the server's redirects included, with their fragments.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (!FHook) return true;
        switch (FHook(url)) {
        case TWebNavigation::Continue: return true;
        // Returning false drops the navigation, so an address that carries the sign-in result is
        // not loaded. EndWith closes the window later, because the page is still in the middle of
        // this call.
        case TWebNavigation::Ok: FWindow->EndWith(true); return false;
        case TWebNavigation::Cancel: FWindow->EndWith(false); return false;
        case TWebNavigation::Block: return false;
        }
        return true;
    }
    // Pop-ups of the provider's page open in the same window.
    QWebEnginePage* createWindow(WebWindowType) override { return this; }

private:
    // Not owned: the window deletes this page in its destructor, so the pointer holds for the
    // page's whole life.
    TWebSignInWindow* FWindow;
    std::function<TWebNavigation(const QUrl&)> FHook;
};

} // namespace

TWebSignInWindow::TWebSignInWindow(const TWebSignInRequest& request, QWidget* parent)
    : QDialog(parent), FRequest(request)
{
    setObjectName(QStringLiteral("frmWebSignIn"));
    setWindowTitle(request.Caption.isEmpty() ? QApplication::applicationDisplayName() : request.Caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Scaled from 96 dpi: at 144 dpi the window becomes 960 by 1200 pixels.
    const qreal dpi = screen() ? screen()->logicalDotsPerInch() : 96.0;
    resize(qRound(640 * dpi / 96.0), qRound(800 * dpi / 96.0));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FProfile = CreateWebProfile(QStringLiteral("SignIn"), request.ProfileFolder, this);
    FWebBrowser = new QWebEngineView(this);
    FWebBrowser->setObjectName(QStringLiteral("WebBrowser"));
    auto* page = new TSignInPage(FProfile, this, request.OnNavigate);
    FWebBrowser->setPage(page);
    layout->addWidget(FWebBrowser);
    connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool ok) {
        if (FRequest.OnLoaded) FRequest.OnLoaded(page->url(), ok);
    });
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (!FRequest.OnCompleted || FEnding) return;
        if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus
            && info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
            return;
        // Zero is kept for success: a failure that carries no code becomes -1.
        const int error = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ? 0
                          : info.errorCode() ? info.errorCode() : -1;
        // The page's address keeps the fragment a redirect carried.
        const QUrl url = error == 0 && FWebBrowser ? FWebBrowser->page()->url() : info.url();
        switch (FRequest.OnCompleted(url, error)) {
        case TWebNavigation::Ok: EndWith(true); break;
        case TWebNavigation::Cancel: EndWith(false); break;
        // Continue and Block both leave the window open, since the load is already over.
        default: break;
        }
    });
    if (parent) move(parent->geometry().center() - rect().center());
}

TWebSignInWindow::~TWebSignInWindow()
{
    // The page must go before its profile.
    QWebEnginePage* page = FWebBrowser->page();
    // Left to QObject, the children would go in the order they were added, the profile ahead of
    // the page. The page pointer is fetched beforehand because the view that knows it is deleted
    // first.
    delete FWebBrowser;
    FWebBrowser = nullptr;
    delete page;
    delete FProfile;
    FProfile = nullptr;
}

void TWebSignInWindow::EndWith(bool ok)
{
    if (FEnding) return;
    // The first verdict wins, and loads that finish from now on no longer reach OnCompleted.
    FEnding = true;
    QPointer<TWebSignInWindow> self(this);
    QTimer::singleShot(0, this, [self, ok] {
        if (self) self->done(ok ? QDialog::Accepted : QDialog::Rejected);
    });
}

void TWebSignInWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A little growth after showing lets the browser lay itself out.
    resize(width() + 4, height() + 4);
}

// Blocks until the dialog ends; closing it by hand counts as Rejected and gives false.
bool RunWebSignIn(const TWebSignInRequest& request)
{
    // An engine that cannot sandbox its pages would end the program as the window starts it.
    if (const QString why = WebEngineRefusal(); !why.isEmpty())
        throw Exception(why);
    QWidget* parent = QApplication::activeWindow();
    TWebSignInWindow window(request, parent);
    window.setModal(true);
    window.WebBrowser()->setUrl(request.StartUrl);
    return window.exec() == QDialog::Accepted;
}

void ShowWebSignIn(const TWebSignInRequest& request)
{
    if (const QString why = WebEngineRefusal(); !why.isEmpty())
        throw Exception(why);
    auto* window = new TWebSignInWindow(request, QApplication::activeWindow());
    // With this attribute done() deletes the window too, so EndWith frees it just as the close
    // button does. The window holds its own copy of the request, hooks included, so the caller's
    // may be gone by then.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setModal(false);
    window->WebBrowser()->setUrl(request.StartUrl);
    window->show();
}

void RegisterWebSignIn()
{
    SetWebSignInRunner(&RunWebSignIn);
    SetWebSignInShower(&ShowWebSignIn);
}

} // namespace fl
