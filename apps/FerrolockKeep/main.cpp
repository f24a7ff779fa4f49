#include "apps/client/flClientParts.h"
#include "editor/flNewModPasswordFiles.h"
#include "platform/flWebAuthnLib.h"
#include "shell/flProgramStart.h"

int main(int argc, char** argv)
{
    // Security keys are offered only when libfido2 is there; the parts register accordingly.
    fl::LoadWebAuthnLibrary();
    RegisterClientParts();
    // Copies handed to other programs by a run that did not end cleanly.
    WipeStaleHandOverFolders();
    const int result = RunClient(argc, argv);
    fl::FreeWebAuthnLibrary();
    return result;
}
