/*
 * Keeps two process-wide callbacks, one for a window that is waited for and one for a window that
 * is not; each is empty until its setter fills it.
 */
#include "platform/flWebSignIn.h"

namespace fl {

namespace {
TWebSignInRunner& Runner()
{
    static TWebSignInRunner runner;
    return runner;
}
TWebSignInShower& Shower()
{
    static TWebSignInShower shower;
    return shower;
}
} // namespace

void SetWebSignInShower(TWebSignInShower shower)
{
    Shower() = std::move(shower);
}

const TWebSignInShower& WebSignInShower()
{
    return Shower();
}

void SetWebSignInRunner(TWebSignInRunner runner)
{
    Runner() = std::move(runner);
}

const TWebSignInRunner& WebSignInRunner()
{
    return Runner();
}

} // namespace fl
