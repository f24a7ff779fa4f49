#pragma once
// The sign-in window of the cloud and identity connectors: a modal window with a web browser.
// The web engine lives in a library of its own (platform/web), which the client registers at
// start; without it no interactive sign-in is possible.
#include <QString>
#include <QUrl>
#include <functional>

namespace fl {

enum class TWebNavigation {
    Continue, // let the browser go on
    Ok,       // block the navigation and end the window with OK
    Cancel,   // block the navigation and end the window with Cancel
    Block,    // block the navigation, the window stays open
};

struct TWebSignInRequest {
    QUrl StartUrl;
    QString Caption;
    // Per-user folder of the browser profile (created 0700).
    QString ProfileFolder;
    // Before every navigation, also the server's redirects.
    std::function<TWebNavigation(const QUrl& url)> OnNavigate;
    // After each completed navigation.
    std::function<void(const QUrl& url, bool ok)> OnLoaded;
    // After each finished navigation, also a failed one (error: the engine's error code, 0 after a
    // successful load); Ok and Cancel end the window, the others leave it open.
    std::function<TWebNavigation(const QUrl& url, int error)> OnCompleted;
};

// Shows the window modally; true when it ended with OK, false on Cancel or when the user closed it.
using TWebSignInRunner = std::function<bool(const TWebSignInRequest& request)>;
void SetWebSignInRunner(TWebSignInRunner runner);
const TWebSignInRunner& WebSignInRunner();

// Shows the window without waiting for it (a sign-out page); it stays until the user closes it.
using TWebSignInShower = std::function<void(const TWebSignInRequest& request)>;
void SetWebSignInShower(TWebSignInShower shower);
const TWebSignInShower& WebSignInShower();

} // namespace fl
