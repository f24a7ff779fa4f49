// The self-decrypting program before and after a payload is put into it.
#include "stub/flQuenbar.h"

int main()
{
    return quenbar::Run();
}
