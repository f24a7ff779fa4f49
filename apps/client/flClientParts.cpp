#include "apps/client/flClientParts.h"
#include "apps/client/flWebParts.h"
#include "shell/browser/flWebPrompts.h"

#include "editor/flAskSecondPassword.h"
#include "editor/flEditorCallouts.h"
#include "editor/flEntryTools.h"
#include "editor/flGroupProperties.h"
#include "editor/flImagesEditor.h"
#include "editor/flNewModPassword.h"
#include "editor/flOldPasswords.h"
#include "exchange/forms/flAskPassword.h"
#include "exchange/forms/flExportWizard.h"
#include "exchange/forms/flHTMLPrint.h"
#include "exchange/forms/flImportWizard.h"
#include "identity/flOidcKinds.h"
#include "passkeys/flWebAuthn.h"
#include "platform/flExceptions.h"
#include "platform/flWebAuthnLib.h"
#include "server/flSignOnConnectors.h"
#include "services/flWebAuthnPrompt.h"
#include "services/flUtilities.h"
#include "server/flManager.h"
#include "server/flOfflineRecorder.h"
#include "server/flPermission.h"
#include "server/flServerData.h"
#include "services/_langman.h"
#include "services/flDialogTemplate.h"
#include "shell/autotype/flEditAutoTemplate.h"
#include "shell/flAutoTypeSeams.h"
#include "shell/flDatabaseToolSeams.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryDialogSeams.h"
#include "shell/flEntryFileSeams.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameAutoType.h"
#include "shell/flInstallUSBSeam.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flShellInterfaces.h"
#include "shell/keyboard/VirtualKbd.h"
#include "shell/login/flChangePass.h"
#include "shell/login/flLoginCore.h"
#include "storage/flCloudStorage.h"
#include "storage/flEasyPwdGenerator.h"
#include "storage/flExtKeyGenerator.h"
#include "storage/flInstallUSB.h"
#include "storage/flIntProfile.h"
#include "storage/flInternetProgress.h"
#include "storage/flNewFile.h"
#include "tooldialogs/flOptionsDialog.h"
#include "tooldialogs/flDatabaseTools.h"
#include "tools/flGeneratorHost.h"
#include "views/flGeneratorHostView.h"
#include "views/flMainView.h"
#include "server/flSelectSync.h"
#include "server/flSyncDialog.h"
#include "server/flSharedLinkForms.h"
#include "shell/flSharedLinkSeams.h"
#include "editor/flViewer.h"
#include "platform/flWipe.h"
#include <QBuffer>
#include "views/topbar/flTopBar.h"
#include "views/topbar/flTopBarSearch.h"

void RegisterClientParts()
{
    // The storage-location manager fills the main window's Home tab; each database tab holds a
    // view.
    SetManagerFactory([](QWidget* parent) -> IManager* { return new TfrmManager(parent); });
    SetViewFactory([](const TCurFile& file, QWidget* parent) -> IDatabaseView* { return new TMainView(parent, file); });
    // Entries that need the server ask the session whether it is up.
    RegisterServerSession();
    // Each view of a server database keeps its offline changes in a journal.
    RegisterOfflineJournal();
    // The top bar that stands for the main window in the compact mode (and its hot key).
    RegisterTopBar();
    // Its database picker lists the server's databases while signed on.
    TopBarServerFilesProbe() = [] {
        std::vector<TTopBarServerFile> files;
        for (const auto& f : FLServerData().ServerFiles) files.push_back({f->Name, f->ID});
        return files;
    };
    // The entry editor, folder properties, change of type, list editor, global fields and the
    // second-password and seal prompts.
    RegisterEntryEditors();
    // The document dialog and the icon routines.
    RegisterEntryFileRoutines();
    // Partial password, auto-complete sequence list, global search and the TAN editor.
    RegisterEntryToolRoutines();
    // Clean-up, grant access and the capture lookup behind the shell's entry-dialog seams.
    RegisterEntryDialogs();
    // The sign-in windows, the web-form editor and the built-in browser (with "<Internal Browser>"
    // and the engine's version the sign-in checks for): stand-ins that load the web engine on
    // first use.
    RegisterWebParts();
    // The auto-complete sequence editor of the entry editor and the sequence list.
    SetSequenceEditor([](QString& sequence, const QString& fieldNames) {
        return ExecuteSequenceEditor(sequence, fieldNames);
    });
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
    // The partial password typed where its drag ends.
    RegisterClickAndTypeAtPoint();
    SetNewFileWizard([](TCurFile& file, std::unique_ptr<TPassFile>& database, TFileStorageItem* location) {
        return ShowNewFileWizard(file, database, location);
    });
    // The change of authentication offers the storage layer's generators.
    TRoutineRegistry<TChangePassGenerators>& generators = ChangePassGeneratorRegistry();
    generators.Set(&TChangePassGenerators::GeneratePrimaryPassword,
                   [](QString& password, QString& templ) { return GeneratePrimaryPassword(password, templ); });
    generators.Set(&TChangePassGenerators::GenerateKeyFile, [](QString& fileName) { return GenerateKeyFile(fileName); });
    // The on-screen keyboard of the password forms.
    RegisterVirtualKeyboard();
    // The main window's Options command and the top bar's Options button.
    RegisterOptionsDialog();
    // Export and print: the master password asked again, the export wizard and the report.
    TRoutineRegistry<TExchangeDialogs>& exchange = ExchangeDialogRegistry();
    exchange.Set(&TExchangeDialogs::AskMasterPassword,
                 [](IEntryEditingView* view, int tag) { return AskMasterPassword(view, tag); });
    exchange.Set(&TExchangeDialogs::ExecuteExportWizard,
                 [](IEntryEditingView* view, TInfo2Items* folder) { ExecuteExportWizard(view, folder); });
    exchange.Set(&TExchangeDialogs::ExecutePrintEntries, [](TInfo2Items* entries) { ExecutePrintEntries(entries); });
    exchange.Set(&TExchangeDialogs::ExecutePrintSelectedEntries,
                 [](const std::vector<TInfo2Item*>& entries) { ExecutePrintSelectedEntries(entries); });
    exchange.Set(&TExchangeDialogs::ExecutePrintFavorites, [](IEntryEditingView* view) { ExecutePrintFavorites(view); });
    // Security check, duplicates, search and replace, shared entries and common properties.
    RegisterDatabaseTools();
    // The view's Synchronize: the partner picker and the comparison dialog.
    TRoutineRegistry<TSyncRoutines>& sync = SyncRoutineRegistry();
    sync.Set(&TSyncRoutines::SelectSyncPartner, [](IEntryEditingView* view) { return SelectSyncPartner(view); });
    sync.Set(&TSyncRoutines::ExecuteSyncFiles,
             [](IEntryEditingView* view, IEntryEditingView* partner) { return ExecuteSyncFiles(view, partner); });
    // Shared secrets: the view's wizard, and the reveal's document in the internal viewer.
    SetSharedLinkRoutines({[](IEntryEditingView* view, TInfo2Item* entry) { return CreateSharedLinkForEntry(view, entry); },
                           [](QWidget*, const QString& name, const QByteArray& data) {
                               QByteArray copy = data;
                               QBuffer stream(&copy);
                               stream.open(QIODevice::ReadOnly);
                               ShowFilePreview(name, stream);
                               fl::SecureClear(copy);
                           }});
    // The view's Import command.
    RegisterImportWizard();
    // Cloud storage locations: their connectors, the sign-in of a new one and its browser window.
    SetCloudConnectorFactory([](uint32_t id) { return CreateCloudConnector(id); });
    SetCloudSignIn(&SignInCloudLocation);
    // The properties of a storage location, and the installation on a removable drive.
    SetInternetProfileDialog([](TFileStorageItem& location, bool isNew) { return ExecuteInternetProfile(location, isNew); });
    SetInstallUSBRoutine(&ShowInstallUSB);
    // The OpenID Connect connector kinds, filled once at start.
    RegisterOidcConnectorClasses();
    // Internet-server locations: FTP, FTPS, FTPES, SFTP and WebDAV transfers and listings.
    SetInternetRoutines(InternetProgressRoutines());
    // The add-entry and update prompts of captured web log-ins (add-on bridge).
    RegisterWebCredentialPrompts();
    // Databases unlocked by an identity provider or a passkey: the log-in frame and the password
    // prompt sign in through the main window's manager (the frame's code sits below the server).
    SetIdentityLogin([](int authType, const QString& serverName) {
        TfrmMain* main = MainWindow();
        auto* manager = main ? dynamic_cast<TfrmManager*>(main->Manager()) : nullptr;
        if (!manager) throw Exception(LangText("flClientParts", "txtNotAvailable"));
        return manager->LoginWithIdentity(authType, serverName);
    });
    // Security keys: their dialog, and the passkey sign-on of the server when libfido2 loaded
    // (otherwise the sign-on says that passkeys are not supported).
    RegisterWebAuthnPrompt();
    if (fl::WebAuthnAvailable())
        SetWebAuthnCalls(&fl::GetWebAuthnAssertion, &fl::MakeWebAuthnCredential);
    else
        SetWebAuthnCalls({}, {});
}

void UnregisterClientParts()
{
    UnregisterWebAuthnPrompt();
    SetWebAuthnCalls({}, {});
    SetCloudConnectorFactory({});
    SetCloudSignIn({});
    SetInternetProfileDialog({});
    SetInstallUSBRoutine({});
    SetInternetRoutines({});
    UnregisterOidcConnectorClasses();
    SetManagerFactory({});
    SetViewFactory({});
    UnregisterServerSession();
    UnregisterOfflineJournal();
    SetTopBarFactory({});
    TopBarServerFilesProbe() = nullptr;
    SetEntryEditors({});
    SetEntryPrompts(nullptr);
    SetSecondPasswordDialog({});
    SetSealQuery({});
    SetEntryFileRoutines({});
    SetEntryToolRoutines({});
    SetEntryDialogs({});
    UnregisterWebParts();
    SetSequenceEditor({});
    SetGeneratorHost(nullptr);
    SetAccessPermissionPrompt({});
    TfrmMain::IdleSourceProbe() = {};
    TfrmMain::SessionMonitorProbe() = {};
    SetTopBarModeRoutine({});
    SetOpenEntryURLRoutine({});
    SetAutoTypeService(nullptr);
    SetClickAndTypeAtPoint({});
    SetNewFileWizard({});
    SetChangePassGenerators({});
    TVirtualKeyboardLink::SetKeyboardHooks(nullptr, nullptr);
    UnregisterOptionsDialog();
    TRoutineRegistry<TSyncRoutines>& sync = SyncRoutineRegistry();
    sync.Set(&TSyncRoutines::SelectSyncPartner, {});
    sync.Set(&TSyncRoutines::ExecuteSyncFiles, {});
    SetSharedLinkRoutines({});
    TRoutineRegistry<TExchangeDialogs>& exchange = ExchangeDialogRegistry();
    exchange.Set(&TExchangeDialogs::AskMasterPassword, {});
    exchange.Set(&TExchangeDialogs::ExecuteExportWizard, {});
    exchange.Set(&TExchangeDialogs::ExecutePrintEntries, {});
    exchange.Set(&TExchangeDialogs::ExecutePrintSelectedEntries, {});
    exchange.Set(&TExchangeDialogs::ExecutePrintFavorites, {});
    UnregisterDatabaseTools();
    UnregisterImportWizard();
    UnregisterWebCredentialPrompts();
    SetIdentityLogin({});
}
