// The client's registration of its parts: every seam the client offers is registered by the one
// routine the program calls, and the features behind them are reached through it.
#include "apps/client/flWebParts.h"
#include "shell/browser/flBrowserPage.h"
#include "services/flEntryPrompts.h"
#include "services/flServerProbe.h"
#include "../editor/DialogTestEnv.h"
#include "../editor/EditorTestEnv.h"

#include "apps/client/flClientParts.h"
#include "platform/flWebSignIn.h"
#include "platform/flWebAuthnLib.h"
#include "platform/flWinErrors.h"
#include "passkeys/flBase64Url.h"
#include "identity/flOidcKinds.h"
#include "server/flSignOnConnectors.h"
#include "services/flWebAuthnPrompt.h"
#include "tests/fakes/FakeCtapKey.h"
#include "tests/support/PumpEvents.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include "server/flManager.h"
#include "editor/flAddTemplateUnit.h"
#include "editor/flAskSecondPassword.h"
#include "editor/flEditorCallouts.h"
#include "editor/flGroupProperties.h"
#include "services/flDialogTemplate.h"
#include "shell/autotype/flEditAutoTemplate.h"
#include "shell/flAutoTypeSeams.h"
#include "shell/flDatabaseToolSeams.h"
#include "shell/flSharedLinkSeams.h"
#include "shell/flEntryDialogSeams.h"
#include "shell/flEntryFileSeams.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flBrowserSeams.h"
#include "views/flViewToolHooks.h"
#include "services/flBuiltinBrowser.h"
#include "services/flUtilities.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/login/flChangePass.h"
#include "shell/login/flLoginCore.h"
#include "tooldialogs/flOptionsDialog.h"
#include "tools/flGeneratorHost.h"

#include <QAction>
#include <QComboBox>
#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>
#include "editor/viewers/flDocumentViewers.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string_view>

namespace {

// Pairs a name for failure messages with a check that is run afresh on every call. The same table
// entry can therefore be asked before registration, after it and after the reset. The name is kept
// as a bare pointer, so it has to outlive the entry, as the string literals used here do.
struct TSeam {
    const char* Name;
    std::function<bool()> Registered;
};

// Builds the table entry for one routine of a registry. The registry comes in as a function and is
// fetched only when the check runs, so building the table doesn't touch it. F is deduced from the
// member pointer, which lets routines of any signature share this helper.
template <class TSet, class F>
TSeam Member(const char* name, TRoutineRegistry<TSet>& (*registry)(), F TSet::*member)
{
    // Both pointers are captured by value: the check is called long after Member has returned,
    // when references to its parameters would dangle.
    return {name, [registry, member] { return registry().IsSet(member); }};
}

// Every seam through which a lower layer reaches a part the client has built.
std::vector<TSeam> ClientSeams()
{
    // The list is kept by hand, so a new seam is covered by the registration test only once it has
    // a line here. Routines held in a registry go through Member; the others bring a check of
    // their own. The order has no effect on the result.
    return {
        {"ManagerFactory", [] { return bool(ManagerFactory()); }},
        {"ViewFactory", [] { return bool(ViewFactory()); }},
        {"ServerConnectionProbe", [] { return HasServerConnectionProbe(); }},
        {"NewFileWizard", [] { return bool(NewFileWizard()); }},
        {"TopBarFactory", [] { return bool(TopBarFactory()); }},
        Member("ModifyEntry", &EntryEditorRegistry, &TEntryEditors::ModifyEntry),
        Member("EditNewEntry", &EntryEditorRegistry, &TEntryEditors::EditNewEntry),
        Member("ExecuteGroupProperties", &EntryEditorRegistry, &TEntryEditors::ExecuteGroupProperties),
        Member("ExecuteChangeType", &EntryEditorRegistry, &TEntryEditors::ExecuteChangeType),
        Member("ExecuteListEditor", &EntryEditorRegistry, &TEntryEditors::ExecuteListEditor),
        Member("ExecuteGlobalFields", &EntryEditorRegistry, &TEntryEditors::ExecuteGlobalFields),
        Member("ShowCompareDetails", &EntryEditorRegistry, &TEntryEditors::ShowCompareDetails),
        {"EntryPrompts", [] { return EntryPrompts() != nullptr; }},
        Member("ExecuteDocumentEntry", &EntryFileRoutineRegistry, &TEntryFileRoutines::ExecuteDocumentEntry),
        Member("EditNewDocumentEntry", &EntryFileRoutineRegistry, &TEntryFileRoutines::EditNewDocumentEntry),
        Member("AssignWebsiteIcon", &EntryFileRoutineRegistry, &TEntryFileRoutines::AssignWebsiteIcon),
        Member("FetchWebsiteIcon", &EntryFileRoutineRegistry, &TEntryFileRoutines::FetchWebsiteIcon),
        Member("ApplyWebsiteIcon", &EntryFileRoutineRegistry, &TEntryFileRoutines::ApplyWebsiteIcon),
        Member("ExecutePartialPassword", &EntryToolRegistry, &TEntryToolRoutines::ExecutePartialPassword),
        Member("ExecuteAutoSequences", &EntryToolRegistry, &TEntryToolRoutines::ExecuteAutoSequences),
        Member("ShowGlobalSearch", &EntryToolRegistry, &TEntryToolRoutines::ShowGlobalSearch),
        Member("ExecuteTanEditor", &EntryToolRegistry, &TEntryToolRoutines::ExecuteTanEditor),
        Member("ShowCleanUpPasswords", &EntryDialogRegistry, &TEntryDialogs::ShowCleanUpPasswords),
        Member("ExecuteGrantAccess", &EntryDialogRegistry, &TEntryDialogs::ExecuteGrantAccess),
        Member("FindExistingBrowserEntry", &EntryDialogRegistry, &TEntryDialogs::FindExistingBrowserEntry),
        {"WebFormEditor", [] { return IsWebFormEditorRegistered(); }},
        {"GeneratorHost", [] { return IsGeneratorHostRegistered(); }},
        {"VirtualKeyboard", [] { return TVirtualKeyboardLink::HasKeyboard(); }},
        {"OptionsDialogRoutine", [] { return IsOptionsDialogRegistered(); }},
        {"CreateSharedLink", [] { return bool(SharedLinkRoutines().CreateSharedLink); }},
        {"ShowSharedDocument", [] { return bool(SharedLinkRoutines().ShowDocument); }},
        Member("ExecuteSearchDuplicates", &DatabaseToolRegistry, &TDatabaseTools::ExecuteSearchDuplicates),
        Member("ExecuteShares", &DatabaseToolRegistry, &TDatabaseTools::ExecuteShares),
        Member("ExecuteSearchAndReplace", &DatabaseToolRegistry, &TDatabaseTools::ExecuteSearchAndReplace),
        Member("ExecuteMultipleObjects", &DatabaseToolRegistry, &TDatabaseTools::ExecuteMultipleObjects),
        Member("ExecuteSecurityCheck", &DatabaseToolRegistry, &TDatabaseTools::ExecuteSecurityCheck),
        Member("ExecuteFileProperties", &DatabaseToolRegistry, &TDatabaseTools::ExecuteFileProperties),
        Member("MakeBackupCopy", &DatabaseToolRegistry, &TDatabaseTools::MakeBackupCopy),
        Member("StopDatabaseRuns", &DatabaseToolRegistry, &TDatabaseTools::StopDatabaseRuns),
        {"CloudConnectorFactory", [] { return bool(CloudConnectorFactory()); }},
        {"InternetProfileDialog", [] { return IsInternetProfileDialogRegistered(); }},
        {"WebAuthnDialog", [] { return fl::IsWebAuthnDialogRegistered(); }},
        {"BrowserPageHandler", [] { return IsBrowserPageHandlerRegistered(); }},
        {"InternetRoutines", [] {
             // Nine routines count as one seam here. If a single one is empty the whole seam reads
             // as unregistered, and the failure message names InternetRoutines, not the routine.
             const TInternetRoutines& r = InternetRoutines();
             return r.FtpDownload && r.SftpDownload && r.WebDavDownload && r.FtpUpload && r.SftpUpload &&
                    r.WebDavUpload && r.FtpDelete && r.SftpDelete && r.ListDir;
         }},
        {"WebSignInRunner", [] { return bool(fl::WebSignInRunner()); }},
        {"WebSignInShower", [] { return bool(fl::WebSignInShower()); }},
        {"IdentityLogin", [] { return bool(IdentityLoginRoutine()); }},
        Member("ShowBrowser", &BrowserRoutineRegistry, &TBrowserRoutines::ShowBrowser),
        Member("OpenBrowserUri", &BrowserRoutineRegistry, &TBrowserRoutines::OpenBrowserUri),
        Member("UpdateBrowserAssistant", &BrowserRoutineRegistry, &TBrowserRoutines::UpdateBrowserAssistant),
        Member("CloseBrowserWindow", &BrowserRoutineRegistry, &TBrowserRoutines::CloseBrowserWindow),
        {"BuiltinBrowser", [] { return IsBuiltinBrowserRegistered(); }},
        {"WebView2Version", [] { return !GetWebView2Version().isEmpty(); }},
    };
}

// Seams that the web module registers when it is loaded (on the first use of a part on the engine),
// not at start: nothing can reach them before.
bool RegisteredByWebModule(const TSeam& seam) { return std::string_view(seam.Name) == "BrowserPageHandler"; }

// For tests that use the features through the registered parts. The ClientPartsRegistration tests
// are plain tests instead, because several of them look at the state before registration; they
// register and reset for themselves.
class ClientParts : public EditorTest {
protected:
    // GoogleTest calls only the most derived SetUp, so the base version has to be called by hand.
    // The parts are registered on top of the finished editor environment.
    void SetUp() override
    {
        EditorTest::SetUp();
        RegisterClientParts();
    }
    // Undoes SetUp in reverse order: the parts are taken back while the editor environment still
    // stands. It also runs when an assertion ended the test body early, so the next test starts
    // without registered parts.
    void TearDown() override
    {
        ResetClientParts();
        EditorTest::TearDown();
    }
};

// The sequence that comes first in the list of the auto-sequences test. It has to come through the
// adding and editing of other lines unchanged.
const QString kDefault = QStringLiteral("<USER><TAB><PASS><ENTER>");

} // namespace

// Walks the same table through four states: untouched, registered, web module loaded, reset. The
// expectations don't stop at the first failure, so one run names every seam that is wrong.
TEST(ClientPartsRegistration, EverySeamTheClientOffersIsRegisteredAndTakenBack)
{
    // Registration is state of the whole process, so this first pass also fails if a test that ran
    // earlier left something registered.
    for (const TSeam& seam : ClientSeams())
        EXPECT_FALSE(seam.Registered()) << seam.Name << " registered before the client registered its parts";
    RegisterClientParts();
    for (const TSeam& seam : ClientSeams()) {
        // BrowserPageHandler is left out of this pass only. The passes before and after it check
        // all seams without exception.
        if (RegisteredByWebModule(seam))
            continue;
        EXPECT_TRUE(seam.Registered()) << seam.Name << " left unregistered";
    }
    // Any stand-in loads the module the same way.
    ASSERT_TRUE(LoadWebModule()) << qPrintable(WebModuleError());
    for (const TSeam& seam : ClientSeams())
        EXPECT_TRUE(seam.Registered()) << seam.Name << " left unregistered once the web module is loaded";
    // The reset must also take back the handler that came with the web module, although
    // RegisterClientParts did not put it there; the last pass includes it.
    ResetClientParts();
    for (const TSeam& seam : ClientSeams())
        EXPECT_FALSE(seam.Registered()) << seam.Name << " still registered";
}

// The start check names the plug-in point that a build or a change left empty, whichever it is,
// and passes once every one is registered.
TEST(ClientPartsRegistration, StartCheckNamesTheMissingPart)
{
    // Needs a process in which nothing is registered at this point, so each earlier test must have
    // cleaned up after itself.
    EXPECT_THROW(CheckClientParts(), std::logic_error) << "nothing registered yet";
    // With an empty list the loops below would run zero times and the test would pass without
    // checking anything.
    ASSERT_FALSE(ClientPlugIns().empty());
    for (const TClientPlugIn& part : ClientPlugIns()) {
        SCOPED_TRACE(part.Name);
        // Every round starts from a full registration and ends with a full reset, so exactly one
        // part is absent when the check runs and the rounds don't influence each other.
        RegisterClientParts();
        EXPECT_NO_THROW(CheckClientParts());
        EXPECT_TRUE(part.Registered());
        // Empties this one plug-in point and leaves the others registered. The message comparison
        // below relies on that: with a second one empty, the check could name the wrong part.
        part.Reset();
        EXPECT_FALSE(part.Registered());
        try {
            CheckClientParts();
            // Reached only when the check did not throw. An exception of a type other than
            // std::logic_error passes the handler by and is reported by GoogleTest itself.
            ADD_FAILURE() << "the check passed without " << part.Name;
        } catch (const std::logic_error& e) {
            // The whole text is compared, so rewording the message in the check means changing it
            // here too. For a part named X it reads: the client part "X" is not registered.
            EXPECT_EQ(std::string(e.what()), std::string("the client part \"") + part.Name + "\" is not registered");
        }
        // Runs with one part already emptied, so the reset has to cope with a part that is no
        // longer registered.
        ResetClientParts();
    }
    for (const TClientPlugIn& part : ClientPlugIns())
        EXPECT_FALSE(part.Registered()) << part.Name << " left registered by the reset";
}

// What a folder calls in its own folder or below needs no registration: the shell's own auto-type,
// typing at a point, Open URL and top-bar switch are there before the client registers anything.
TEST(ClientPartsRegistration, RoutinesBelowTheCallerNeedNoRegistration)
{
    EXPECT_NE(AutoTypeService(), nullptr);
    EXPECT_TRUE(bool(ClickAndTypeAtPointRoutine()));
    EXPECT_TRUE(bool(OpenEntryURLRoutine()));
    // The view's top-bar switch is the main window's own: nothing stands in for it.
    EXPECT_FALSE(bool(ViewToolHooks().TopBarMode));
    // The hook itself is empty, yet its resolved form can be called: the resolving step supplies
    // the main window's own routine.
    EXPECT_NO_THROW(ResolvedViewToolHooks().TopBarMode());
    // Typing where nothing can be typed says why instead of typing.
    const QByteArray session = qgetenv("XDG_SESSION_TYPE");
    // The session type is read from the environment, which the whole process shares. The old value
    // is saved above and put back below, so later tests see the real session.
    qputenv("XDG_SESSION_TYPE", "wayland");
    QString error;
    // Both the return value and the text matter: a refusal has to come back as false together with
    // a reason that can be shown.
    EXPECT_FALSE(ClickAndTypeAtPointRoutine()(nullptr, QPoint(1, 1), QStringLiteral("x"), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(AutoTypeService()->UnavailableReason().isEmpty());
    // A null array means the variable was not set at all, which differs from being set to an empty
    // value. Writing an empty value back in that case would leave the variable defined.
    if (session.isNull())
        qunsetenv("XDG_SESSION_TYPE");
    else
        qputenv("XDG_SESSION_TYPE", session);
}

// The client maps no library of the document previewers until a document needs one: they come
// with the previewers' module, which this program loads only here.
TEST(ClientPartsRegistration, PreviewLibrariesComeWithTheirModuleOnly)
{
    // These are the exact names under which the loader knows the libraries, major version
    // included. A move to another major version of Qt has to change them, or the first loop would
    // pass without proving anything.
    const char* const libraries[] = {"libQt6Pdf.so.6", "libQt6PdfWidgets.so.6", "libQt6Multimedia.so.6",
                                     "libQt6MultimediaWidgets.so.6", "libQt6SvgWidgets.so.6"};
    // A module loaded by an earlier test of this process would make the rest meaningless, so the
    // test stops here in that case.
    ASSERT_FALSE(DocumentViewersLoaded());
    for (const char* library : libraries)
        EXPECT_EQ(dlopen(library, RTLD_NOW | RTLD_NOLOAD), nullptr) << library;
    QString error;
    // This call loads the module, and the libraries with it. The null check has to stop the test,
    // since without the module the library checks below would only repeat the same failure.
    const TDocumentViewers* viewers = DocumentViewers(&error);
    ASSERT_NE(viewers, nullptr) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(DocumentViewersLoaded());
    for (const char* library : libraries) {
        void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr) << library;
        // Even with RTLD_NOLOAD a successful dlopen raises the library's reference count, so each
        // handle is given back. The module's own reference keeps the library mapped.
        if (handle)
            dlclose(handle);
    }
    // Loaded once: a second call hands out the same routines.
    EXPECT_EQ(DocumentViewers(), viewers);
}

// Set replaces a single member of a registry. The test would fail if registering one routine
// exchanged the whole set and so emptied its neighbours.
TEST(ClientPartsRegistration, OneRoutineRegisteredLaterLeavesTheOthers)
{
    RegisterClientParts();
    EntryToolRegistry().Set(&TEntryToolRoutines::ShowGlobalSearch, [] { return false; });
    EXPECT_TRUE(EntryToolRegistry().IsSet(&TEntryToolRoutines::ExecutePartialPassword));
    EXPECT_TRUE(EntryToolRegistry().IsSet(&TEntryToolRoutines::ExecuteAutoSequences));
    EXPECT_TRUE(EntryToolRegistry().IsSet(&TEntryToolRoutines::ExecuteTanEditor));
    DatabaseToolRegistry().Set(&TDatabaseTools::ExecuteShares, [](IEntryEditingView*) {});
    DatabaseToolRegistry().Set(&TDatabaseTools::ExecuteSecurityCheck, [](IEntryEditingView*, TInfo2Items*) {});
    EXPECT_TRUE(DatabaseToolRegistry().IsSet(&TDatabaseTools::ExecuteShares));
    EXPECT_TRUE(DatabaseToolRegistry().IsSet(&TDatabaseTools::ExecuteFileProperties));
    EXPECT_TRUE(DatabaseToolRegistry().IsSet(&TDatabaseTools::MakeBackupCopy));
    SetDatabaseTools({});
    ResetClientParts();
}

TEST_F(ClientParts, AutoSequencesAddAndEditOpenTheSequenceEditor)
{
    db->Templates = {kDefault, QStringLiteral("<USER><ENTER>")};
    bool listShown = false, addShown = false, editShown = false;
    OnModal<TfrmAddTemplate>([&](TfrmAddTemplate* list) {
        listShown = true;
        // Add starts the editor on an empty sequence; OK appends it and selects it.
        OnModal<TfrmCreateTemplate>([&](TfrmCreateTemplate* editor) {
            addShown = true;
            EXPECT_TRUE(editor->Sequence().isEmpty());
            // Elements are appended to the sequence, so these two calls give <PASS><ENTER>, the
            // new third line expected below.
            editor->AddElement(QStringLiteral("<PASS>"));
            editor->AddElement(QStringLiteral("<ENTER>"));
            editor->btnOK->click();
        });
        list->acAdd->trigger();
        EXPECT_EQ(list->Sequences(),
                  (QStringList{kDefault, QStringLiteral("<USER><ENTER>"), QStringLiteral("<PASS><ENTER>")}));
        // Rows count from zero: the two lines set at the start are 0 and 1, so the added one is 2.
        EXPECT_EQ(list->SelectedRow(), 2);
        // Edit starts it on the selected line and replaces the line.
        list->SelectRow(1);
        OnModal<TfrmCreateTemplate>([&](TfrmCreateTemplate* editor) {
            editShown = true;
            EXPECT_EQ(editor->Sequence(), QStringLiteral("<USER><ENTER>"));
            // LoadSequence replaces what the editor holds, whereas AddElement extends it; the old
            // <USER><ENTER> must not remain in front.
            editor->LoadSequence(QStringLiteral("<USER><TAB><TAB><PASS>"));
            editor->btnOK->click();
        });
        list->acEdit->trigger();
        // value() gives an empty string for an index out of range, so a list that is too short
        // fails the comparison instead of aborting the program.
        EXPECT_EQ(list->Sequences().value(1), QStringLiteral("<USER><TAB><TAB><PASS>"));
        // Closing the editor adds nothing.
        OnModal<TfrmCreateTemplate>([](TfrmCreateTemplate* editor) {
            // Something is entered before closing, so the unchanged count shows that the sequence
            // was discarded and not merely that it was empty.
            editor->AddElement(QStringLiteral("<TAB>"));
            editor->btnClose->click();
        });
        list->acAdd->trigger();
        EXPECT_EQ(list->Sequences().size(), 3);
        list->bbnOk->click();
    });
    EXPECT_TRUE(EntryToolRoutines().ExecuteAutoSequences(&view));
    // The expectations inside the handlers count only if the handlers ran. Without these flags, a
    // dialog that never opened would go unnoticed.
    EXPECT_TRUE(listShown && addShown && editShown);
    // Read after the list was closed with OK: the database now holds both changes in list order,
    // with the first line untouched.
    EXPECT_EQ(db->Templates, (QStringList{kDefault, QStringLiteral("<USER><TAB><TAB><PASS>"),
                                          QStringLiteral("<PASS><ENTER>")}));
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
}

TEST_F(ClientParts, TheEditorsComposeButtonOpensTheSequenceEditor)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID(QStringLiteral("seq"));
    bool composed = false;
    EXPECT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        // The rows' buttons start off and are on once the editor has wired their handlers: on an
        // entry that can be written, every one works.
        int rowButtons = 0;
        // The row buttons are recognised by their dynamic Hint property; property() returns an
        // invalid variant for a button that has none, which skips it.
        for (const QToolButton* b : f.findChildren<QToolButton*>())
            if (b->property("Hint").isValid()) {
                ++rowButtons;
                EXPECT_TRUE(b->isEnabled()) << b->property("Hint").toString().toStdString();
            }
        // Guards the loop above, which would pass without testing anything if no button carried
        // the property.
        EXPECT_GT(rowButtons, 0);
        f.ckbAutoComplete->setChecked(true);
        OnModal<TfrmCreateTemplate>([&](TfrmCreateTemplate* editor) {
            composed = true;
            editor->LoadSequence(QStringLiteral("<USER><ENTER>"));
            editor->btnOK->click();
        });
        f.btnCompose->click();
        // The composed sequence first lands in the editor's box only. It reaches the entry through
        // the OK below, which is why the entry is checked after Modify has returned.
        EXPECT_EQ(f.cbAutoComplete->currentText(), QStringLiteral("<USER><ENTER>"));
        f.btnOK->click();
    }));
    EXPECT_TRUE(composed);
    EXPECT_EQ(e->Template(), QStringLiteral("<USER><ENTER>"));
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
}

// The sign-on's calls run through the key dialog the client registers: the PIN typed into it
// reaches the key, and its Cancel stops the key.
TEST(ClientPartsRegistration, WebAuthnCallsAskThroughTheKeyDialog)
{
    // Availability is a setting of the whole process; it is remembered here and put back at the
    // end of the test.
    const bool was = fl::WebAuthnAvailable();
    fl::SetWebAuthnAvailable(true);
    FakeCtapKey key(QStringLiteral("fake:apps"));
    key.SetPin("2580");
    // The source holds a reference to the local key, so it has to be replaced before the key goes
    // out of scope. The end of the test does that.
    fl::SetWebAuthnDeviceSource([&key] { return std::vector<fl::TWebAuthnDevice>{key.Device()}; });
    RegisterClientParts();
    // The request demands user verification, which is what brings the PIN into play for a key that
    // has one set.
    const QByteArray create = R"({"publicKey":{"rp":{"id":"example.com","name":"Example"},
        "user":{"id":"dXNlcg","name":"ann","displayName":"Ann"},"challenge":"Y2hhbGxlbmdl",
        "pubKeyCredParams":[{"type":"public-key","alg":-7}],"authenticatorSelection":{"userVerification":"required"}}})";
    {
        // The operation is declared before the dialog that refers to it, so the dialog is
        // destroyed first. It is not started here, which shows the dialog as it looks before any
        // key has answered.
        fl::TWebAuthnOperation idle(fl::TWebAuthnAssertionRequest{});
        TfrmWebAuthnPrompt dlg(nullptr, idle);
        EXPECT_EQ(dlg.lblMessage->text(), QStringLiteral("Insert your security key and touch it"));
        // The dialog is not on screen, so isVisible() would be false in any case. isVisibleTo()
        // tells whether the box would appear if the dialog were shown.
        EXPECT_FALSE(dlg.edPin->isVisibleTo(&dlg));
    }
    OnModal<TfrmWebAuthnPrompt>([&](TfrmWebAuthnPrompt* dlg) {
        // The PIN box appears only once the operation has got as far as asking for the PIN, so the
        // handler waits for it before typing.
        PumpUntil([dlg] { return dlg->edPin->isVisible(); }, 60000);
        dlg->edPin->setText(QStringLiteral("2580"));
        dlg->btnOK->click();
        EXPECT_TRUE(dlg->edPin->text().isEmpty()) << "PIN left in the box";
    });
    const QString reg = MakeWebAuthnCredentialCall()(nullptr, create);
    EXPECT_TRUE(key.Seen().PinAuth);
    // The id must not be empty: the second request below names this credential.
    EXPECT_FALSE(QJsonDocument::fromJson(reg.toUtf8()).object().value("id").toString().isEmpty());

    key.SetTouchMode(FakeCtapKey::TouchHeld);
    // The click is queued to the application object, so it runs in the event loop of the GUI
    // thread and not inside the key's callback, whichever thread that comes from. If no key dialog
    // is the active modal widget by then, nothing is clicked.
    key.OnWaiting = [] {
        QMetaObject::invokeMethod(qApp, [] {
            if (auto* dlg = qobject_cast<TfrmWebAuthnPrompt*>(QApplication::activeModalWidget()))
                dlg->btnCancel->click();
        }, Qt::QueuedConnection);
    };
    // Built around the id just registered, so the key is asked for a credential it really holds
    // and the call gets as far as waiting for the touch.
    const QByteArray get = R"({"publicKey":{"rpId":"example.com","challenge":"Y2hhbGxlbmdl","allowCredentials":[{"type":"public-key","id":")" +
                           QJsonDocument::fromJson(reg.toUtf8()).object().value("id").toString().toUtf8() + R"("}]}})";
    try {
        GetWebAuthnAssertionCall()(nullptr, get);
        ADD_FAILURE() << "not cancelled";
    } catch (const fl::EWebAuthnFailure& e) {
        // Cancelling ends the call with an exception that carries the system's text for a
        // cancelled operation, not with an empty result.
        EXPECT_EQ(e.Message(), fl::WinErrorText(fl::WinErrorCancelled));
    }
    // Shows that the cancel travelled on to the key and did not merely close the dialog.
    EXPECT_TRUE(key.Seen().Cancelled);
    ResetClientParts();
    fl::SetWebAuthnDeviceSource({});
    fl::SetWebAuthnAvailable(was);
}
