#include "editor/flEntryTools.h"
#include "editor/flImagesEditor.h"
#include "editor/flNewModPassword.h"
#include "editor/flNewModPasswordFiles.h"
#include "editor/flOldPasswords.h"
#include "editor/webform/flEditWebFormData.h"
#include "server/flManager.h"
#include "server/flPermission.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameAutoType.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flProgramStart.h"
#include "shell/login/flChangePass.h"
#include "storage/flEasyPwdGenerator.h"
#include "storage/flExtKeyGenerator.h"
#include "shell/keyboard/VirtualKbd.h"
#include "storage/flNewFile.h"
#include "views/flGeneratorHostView.h"
#include "views/flMainView.h"
#include "views/topbar/flTopBar.h"

int main(int argc, char** argv)
{
    // The storage-location manager fills the main window's Home tab; each database tab holds a
    // view.
    SetManagerFactory([](QWidget* parent) -> IManager* { return new TfrmManager(parent); });
    SetViewFactory([](const TCurFile& file, QWidget* parent) -> IDatabaseView* { return new TMainView(parent, file); });
    // The top bar that stands for the main window in the compact mode (and its hot key).
    RegisterTopBar();
    RegisterEntryEditors();
    RegisterEntryFileRoutines();
    RegisterEntryToolRoutines();
    // Clean-up, grant access and the capture lookup behind the shell's entry-dialog seams.
    RegisterEntryDialogs();
    RegisterWebFormEditor();
    // Copies handed to other programs by a run that did not end cleanly.
    WipeStaleHandOverFolders();
    // The password generator works on the active view's database.
    RegisterGeneratorHost();
    // Entries used in quick succession ask the user before the next copy.
    SetAccessPermissionPrompt(&ExecuteAccessPermission);
    // The session's idle time and its lock, suspend and shutdown events.
    RegisterSessionServices();
    // The view reaches the main window's top-bar switch and Open URL.
    RegisterMainWindowRoutines();
    // Auto-type into other programs; the hot keys that type are grabbed once it is there.
    RegisterAutoTypeService();
    SetNewFileWizard([](TCurFile& file, std::unique_ptr<TPassFile>& database, TFileStorageItem* location) {
        return ShowNewFileWizard(file, database, location);
    });
    // The change of authentication offers the storage layer's generators.
    SetChangePassGenerators({[](QString& password, QString& templ) { return GeneratePrimaryPassword(password, templ); },
                             [](QString& fileName) { return GenerateKeyFile(fileName); }});
    // The on-screen keyboard of the password forms.
    RegisterVirtualKeyboard();
    return RunClient(argc, argv);
}
