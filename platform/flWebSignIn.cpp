#include "platform/flWebSignIn.h"

namespace fl {

namespace {
TWebSignInRunner& Runner()
{
    static TWebSignInRunner runner;
    return runner;
}
} // namespace

void SetWebSignInRunner(TWebSignInRunner runner)
{
    Runner() = std::move(runner);
}

const TWebSignInRunner& WebSignInRunner()
{
    return Runner();
}

} // namespace fl
