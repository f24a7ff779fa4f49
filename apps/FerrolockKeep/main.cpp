#include "editor/flNewModPassword.h"
#include "server/flManager.h"
#include "shell/flProgramStart.h"

int main(int argc, char** argv)
{
    // The storage-location manager fills the main window's Home tab.
    SetManagerFactory([](QWidget* parent) -> IManager* { return new TfrmManager(parent); });
    RegisterEntryEditors();
    return RunClient(argc, argv);
}
