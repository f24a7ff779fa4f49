#include "editor/flImagesEditor.h"
#include "editor/flNewModPassword.h"
#include "editor/flNewModPasswordFiles.h"
#include "server/flManager.h"
#include "shell/flProgramStart.h"

int main(int argc, char** argv)
{
    // The storage-location manager fills the main window's Home tab.
    SetManagerFactory([](QWidget* parent) -> IManager* { return new TfrmManager(parent); });
    RegisterEntryEditors();
    RegisterEntryFileRoutines();
    // Copies handed to other programs by a run that did not end cleanly.
    WipeStaleHandOverFolders();
    return RunClient(argc, argv);
}
