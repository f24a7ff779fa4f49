#include "apps/client/flClientParts.h"
#include "apps/client/flWebParts.h"

#include "editor/flEditorCallouts.h"
#include "editor/flEntryTools.h"
#include "editor/flImagesEditor.h"
#include "editor/flNewModPassword.h"
#include "editor/flOldPasswords.h"
#include "editor/flViewer.h"
#include "platform/flExceptions.h"
#include "platform/flWebAuthnLib.h"
#include "platform/flWipe.h"
#include "server/flManager.h"
#include "server/flSharedLinkForms.h"
#include "services/flEntryPrompts.h"
#include "services/flServerProbe.h"
#include "services/flDialogTemplate.h"
#include "services/flWebAuthnPrompt.h"
#include "shell/flDatabaseToolSeams.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryDialogSeams.h"
#include "shell/flEntryFileSeams.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flSharedLinkSeams.h"
#include "shell/flShellInterfaces.h"
#include "shell/keyboard/VirtualKbd.h"
#include "shell/login/flLoginCore.h"
#include "storage/flCloudStorage.h"
#include "storage/flIntProfile.h"
#include "storage/flInternetProgress.h"
#include "storage/flNewFile.h"
#include "tooldialogs/flDatabaseTools.h"
#include "tooldialogs/flOptionsDialog.h"
#include "tools/flGeneratorHost.h"
#include "views/flGeneratorHostView.h"
#include "views/flMainView.h"
#include "views/topbar/flTopBar.h"

#include <QBuffer>
#include <stdexcept>

namespace {

template <class TSet>
bool AllSet(TRoutineRegistry<TSet>& registry, std::initializer_list<std::function<bool(const TSet&)>> members)
{
    for (const auto& member : members)
        if (!member(registry.Registered())) return false;
    return true;
}

void ShowSharedDocument(QWidget*, const QString& name, const QByteArray& data)
{
    QByteArray copy = data;
    QBuffer stream(&copy);
    stream.open(QIODevice::ReadOnly);
    ShowFilePreview(name, stream);
    fl::SecureClear(copy);
}

std::vector<TClientPlugIn> MakeClientPlugIns()
{
    return {
        // The shell's Home tab is the server folder's storage-location manager.
        {"ManagerFactory", [] { SetManagerFactory([](QWidget* parent) -> IManager* { return new TfrmManager(parent); }); },
         [] { SetManagerFactory({}); }, [] { return bool(ManagerFactory()); }},
        // The shell's database tabs are the views folder's views.
        {"ViewFactory",
         [] {
             SetViewFactory([](const TCurFile& file, QWidget* parent) -> IDatabaseView* { return new TMainView(parent, file); });
         },
         [] { SetViewFactory({}); }, [] { return bool(ViewFactory()); }},
        // The services' entries ask the server session whether it is up.
        {"ServerConnectionProbe", &RegisterServerSession, &UnregisterServerSession, &HasServerConnectionProbe},
        // The shell's compact mode shows the views folder's top bar.
        {"TopBarFactory", &RegisterTopBar, [] { SetTopBarFactory({}); }, [] { return bool(TopBarFactory()); }},
        // The shell and the services reach the editor folder's entry editors and second-password prompts.
        {"EntryEditors", &RegisterEntryEditors,
         [] {
             SetEntryEditors({});
             SetEntryPrompts(nullptr);
         },
         [] {
             return EntryPrompts() && AllSet<TEntryEditors>(EntryEditorRegistry(), {
                 [](const TEntryEditors& e) { return bool(e.ModifyEntry); },
                 [](const TEntryEditors& e) { return bool(e.EditNewEntry); },
                 [](const TEntryEditors& e) { return bool(e.ExecuteGroupProperties); },
                 [](const TEntryEditors& e) { return bool(e.ExecuteChangeType); },
                 [](const TEntryEditors& e) { return bool(e.ExecuteListEditor); },
                 [](const TEntryEditors& e) { return bool(e.ExecuteGlobalFields); },
                 [](const TEntryEditors& e) { return bool(e.ShowCompareDetails); }});
         }},
        // The shell reaches the editor folder's document dialog and icon routines.
        {"EntryFileRoutines", &RegisterEntryFileRoutines, [] { SetEntryFileRoutines({}); },
         [] {
             return AllSet<TEntryFileRoutines>(EntryFileRoutineRegistry(), {
                 [](const TEntryFileRoutines& r) { return bool(r.ExecuteDocumentEntry); },
                 [](const TEntryFileRoutines& r) { return bool(r.EditNewDocumentEntry); },
                 [](const TEntryFileRoutines& r) { return bool(r.AssignWebsiteIcon); },
                 [](const TEntryFileRoutines& r) { return bool(r.FetchWebsiteIcon); },
                 [](const TEntryFileRoutines& r) { return bool(r.ApplyWebsiteIcon); }});
         }},
        // The shell reaches the editor folder's partial password, sequence list, global search and TAN editor.
        {"EntryToolRoutines", &RegisterEntryToolRoutines, [] { SetEntryToolRoutines({}); },
         [] {
             return AllSet<TEntryToolRoutines>(EntryToolRegistry(), {
                 [](const TEntryToolRoutines& r) { return bool(r.ExecutePartialPassword); },
                 [](const TEntryToolRoutines& r) { return bool(r.ExecuteAutoSequences); },
                 [](const TEntryToolRoutines& r) { return bool(r.ShowGlobalSearch); },
                 [](const TEntryToolRoutines& r) { return bool(r.ExecuteTanEditor); }});
         }},
        // The shell reaches the editor folder's clean-up, grant access and capture lookup.
        {"EntryDialogs", &RegisterEntryDialogs, [] { SetEntryDialogs({}); },
         [] {
             return AllSet<TEntryDialogs>(EntryDialogRegistry(), {
                 [](const TEntryDialogs& d) { return bool(d.ShowCleanUpPasswords); },
                 [](const TEntryDialogs& d) { return bool(d.ExecuteGrantAccess); },
                 [](const TEntryDialogs& d) { return bool(d.FindExistingBrowserEntry); }});
         }},
        // The web engine's parts (sign-in windows, web-form editor, built-in browser) live in a module
        // loaded at run time; stand-ins load it on first use.
        {"WebParts", &RegisterWebParts, &UnregisterWebParts, &IsWebFormEditorRegistered},
        // The tools folder's password generator works on the views folder's active database.
        {"GeneratorHost", &RegisterGeneratorHost, [] { SetGeneratorHost(nullptr); }, &IsGeneratorHostRegistered},
        // The shell's New command runs the storage folder's new-database wizard.
        {"NewFileWizard",
         [] {
             SetNewFileWizard([](TCurFile& file, std::unique_ptr<TPassFile>& database, TFileStorageItem* location) {
                 return ShowNewFileWizard(file, database, location);
             });
         },
         [] { SetNewFileWizard({}); }, [] { return bool(NewFileWizard()); }},
        // The password forms of every folder show the on-screen keyboard, a library of its own.
        {"VirtualKeyboard", &RegisterVirtualKeyboard, [] { TVirtualKeyboardLink::SetKeyboardHooks(nullptr, nullptr); },
         &TVirtualKeyboardLink::HasKeyboard},
        // The shell's Options command opens the tool dialogs' options.
        {"OptionsDialog", &RegisterOptionsDialog, &UnregisterOptionsDialog, &IsOptionsDialogRegistered},
        // The shell reaches the tool dialogs' database tools.
        {"DatabaseTools", &RegisterDatabaseTools, &UnregisterDatabaseTools,
         [] {
             return AllSet<TDatabaseTools>(DatabaseToolRegistry(), {
                 [](const TDatabaseTools& t) { return bool(t.ExecuteFileProperties); },
                 [](const TDatabaseTools& t) { return bool(t.ExecuteSecurityCheck); },
                 [](const TDatabaseTools& t) { return bool(t.ExecuteSearchDuplicates); },
                 [](const TDatabaseTools& t) { return bool(t.ExecuteSearchAndReplace); },
                 [](const TDatabaseTools& t) { return bool(t.ExecuteShares); },
                 [](const TDatabaseTools& t) { return bool(t.ExecuteMultipleObjects); },
                 [](const TDatabaseTools& t) { return bool(t.MakeBackupCopy); },
                 [](const TDatabaseTools& t) { return bool(t.StopDatabaseRuns); }});
         }},
        // The shell's shared secrets: the server's wizard, and the reveal's document in the editor's viewer.
        {"SharedLinkRoutines",
         [] {
             SetSharedLinkRoutines({[](IEntryEditingView* view, TInfo2Item* entry) { return CreateSharedLinkForEntry(view, entry); },
                                    &ShowSharedDocument});
         },
         [] { SetSharedLinkRoutines({}); },
         [] { return SharedLinkRoutines().CreateSharedLink && SharedLinkRoutines().ShowDocument; }},
        // The server's cloud locations use the storage folder's connectors.
        {"CloudConnectorFactory", [] { SetCloudConnectorFactory([](uint32_t id) { return CreateCloudConnector(id); }); },
         [] { SetCloudConnectorFactory({}); }, [] { return bool(CloudConnectorFactory()); }},
        // The server's location tree edits a location in the storage folder's properties dialog.
        {"InternetProfileDialog",
         [] {
             SetInternetProfileDialog(
                 [](TFileStorageItem& location, bool isNew) { return ExecuteInternetProfile(location, isNew); });
         },
         [] { SetInternetProfileDialog({}); }, &IsInternetProfileDialogRegistered},
        // The server's internet-server locations transfer through the storage folder's FTP, SFTP and WebDAV.
        {"InternetRoutines", [] { SetInternetRoutines(InternetProgressRoutines()); }, [] { SetInternetRoutines({}); },
         [] { return bool(InternetRoutines()); }},
        // The platform's security-key calls ask through the services' key dialog.
        {"WebAuthnDialog", &RegisterWebAuthnPrompt, &UnregisterWebAuthnPrompt, &fl::IsWebAuthnDialogRegistered},
        // The shell's log-in frame signs in through the server's manager (its code sits below the
        // server).
        {"IdentityLogin", [] { SetIdentityLogin(&MainWindowLoginWithIdentity); }, [] { SetIdentityLogin({}); },
         [] { return bool(IdentityLoginRoutine()); }},
    };
}

} // namespace

const std::vector<TClientPlugIn>& ClientPlugIns()
{
    static const std::vector<TClientPlugIn> parts = MakeClientPlugIns();
    return parts;
}

void RegisterClientParts()
{
    for (const TClientPlugIn& part : ClientPlugIns())
        part.Register();
}

void CheckClientParts()
{
    for (const TClientPlugIn& part : ClientPlugIns())
        if (!part.Registered())
            throw std::logic_error(std::string("the client part \"") + part.Name + "\" is not registered");
}

void ResetClientParts()
{
    const std::vector<TClientPlugIn>& parts = ClientPlugIns();
    for (auto part = parts.rbegin(); part != parts.rend(); ++part)
        part->Reset();
}
