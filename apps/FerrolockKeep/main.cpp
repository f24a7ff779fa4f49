#include "apps/client/flClientParts.h"
#include "editor/flNewModPasswordFiles.h"
#include "shell/flProgramStart.h"

int main(int argc, char** argv)
{
    RegisterClientParts();
    // Copies handed to other programs by a run that did not end cleanly.
    WipeStaleHandOverFolders();
    return RunClient(argc, argv);
}
