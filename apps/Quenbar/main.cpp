// The self-decrypting program before and after a payload is put into it.
#include "platform/flBrokenPipe.h"
#include "stub/flQuenbar.h"

int main()
{
    fl::IgnoreBrokenPipes();
    return quenbar::Run();
}
