/*
 * Answers another program's D-Bus calls to wait for an unlocked database, to store a password for
 * files and to fetch one back. Each slot has CallerOf identify the sender and hands over to the
 * matching Do method, which refuses other users first and reports by outcome code. Dialogs spin a
 * nested event loop on the GUI thread, so GBusy keeps out a second store or get, and view and
 * entry are checked again afterwards. Register must succeed before callers can reach the object;
 * it also sets the connection on which AutomationClientConnected looks up the senders recorded in
 * GCallers.
 */
#include "shell/automation/flAutomationImpl.h"

#include "automation/flAutomationProxy.h"
#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "platform/flExceptions.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flIniFile.h"
#include "services/flUtilities.h"
#include "shell/automation/flAutomationConsent.h"
#include "shell/automation/flSelectPassword.h"
#include "shell/automation/flStorePassword.h"
#include "shell/flLastUsedEntry.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <unistd.h>

namespace {

// A plain flag is enough, since a second call can arrive only through a nested event loop on the
// same thread. UnlockWindow neither reads nor sets it.
bool GBusy = false;
TAutomationConsentPrompt GConsent;
// The connections that called the service, newest last.
QStringList GCallers;
// Points into the registered TflApplication and is not owned; Unregister, which the destructor
// also calls, resets it before that object goes.
QDBusConnection* GServiceBus = nullptr;

const QString kAllowSection = QStringLiteral("Options");
const QString kAllowKey = QStringLiteral("AutomationAllowList");

// Holds the busy flag for one store or get call; the get call also forgets the entry the
// editor remembered for its last file decryption.
struct TBusyScope {
    bool ForgetLastUsed;
    explicit TBusyScope(bool forgetLastUsed) : ForgetLastUsed(forgetLastUsed) { GBusy = true; }
    ~TBusyScope()
    {
        GBusy = false;
        if (ForgetLastUsed) LastUsedEntry().Clear();
    }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;
};

// The view with an open, unlocked database, or null.
IDatabaseView* UnlockedView()
{
    IDatabaseView* view = ActiveView();
    return view && view->Database() && !view->IsLocked() ? view : nullptr;
}

QString CanonicalProgram(const QString& path)
{
    // Resolves links so that two paths to one file compare equal; a file that does not exist
    // yields an empty result, and the path is then used as given.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// The description of a new entry: the text after the last path separator, trimmed.
QString NameOfFiles(const QString& files)
{
    // For "/home/u/a.txt" the slash is at 7 and the text from 8 on is "a.txt". Without a slash the
    // index is -1, so the whole text is kept.
    const qsizetype slash = files.lastIndexOf(QLatin1Char('/'));
    return files.mid(slash + 1).trimmed();
}

} // namespace

bool AutomationBusy() { return GBusy; }

void SetAutomationConsentPrompt(TAutomationConsentPrompt prompt) { GConsent = std::move(prompt); }

QStringList AutomationAllowList()
{
    if (!dmStorage || !dmStorage->IniFileObject()) return {};
    return dmStorage->IniFileObject()->ReadString(kAllowSection, kAllowKey, QString()).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

void SetAutomationAllowList(const QStringList& programs)
{
    if (!dmStorage || !dmStorage->IniFileObject()) return;
    TFLIniFile* ini = dmStorage->IniFileObject();
    ini->WriteString(kAllowSection, kAllowKey, programs.join(QLatin1Char('|')));
    ini->UpdateFile();
}

bool AutomationClientConnected()
{
    if (!GServiceBus || !GServiceBus->isConnected()) return false;
    QDBusConnectionInterface* bus = GServiceBus->interface();
    if (!bus) return false;
    // Recorded names stay in the list after their programs leave, so the bus is asked about them
    // until one is found still registered.
    for (const QString& name : std::as_const(GCallers))
        if (bus->isServiceRegistered(name).value()) return true;
    return false;
}

TflApplication::TflApplication(const QDBusConnection& bus, QObject* parent) : QObject(parent), FBus(bus) {}

TflApplication::~TflApplication() { Unregister(); }

bool TflApplication::Register(QString* error)
{
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    if (!FBus.isConnected()) return fail(QStringLiteral("The session bus cannot be reached."));
    // The object is exported before the name is taken, so whoever sees the name can already call
    // it.
    if (!FBus.registerObject(fl::kAutomationPath, this, QDBusConnection::ExportAllSlots))
        return fail(FBus.lastError().message());
    if (!FBus.registerService(fl::kAutomationService)) {
        // Read before the object is withdrawn, while the last error is still that of
        // registerService.
        const QString text = FBus.lastError().message();
        FBus.unregisterObject(fl::kAutomationPath);
        return fail(text);
    }
    FRegistered = true;
    GServiceBus = &FBus;
    GCallers.clear();
    return true;
}

void TflApplication::Unregister()
{
    if (!FRegistered) return;
    FRegistered = false;
    FBus.unregisterService(fl::kAutomationService);
    FBus.unregisterObject(fl::kAutomationPath);
    if (GServiceBus == &FBus) GServiceBus = nullptr;
    GCallers.clear();
}

TAutomationCaller TflApplication::CallerOf(const QDBusMessage& message) const
{
    TAutomationCaller caller;
    caller.BusName = message.service();
    // A sender the bus cannot name keeps a uid that is never ours, so it is refused.
    caller.Uid = uint32_t(-1);
    // Without a bus interface the uid stays invalid and SameUser refuses; without a pid the
    // program stays empty and MayHandOut refuses.
    if (QDBusConnectionInterface* bus = FBus.interface()) {
        if (const QDBusReply<uint> uid = bus->serviceUid(caller.BusName); uid.isValid()) caller.Uid = uid.value();
        if (const QDBusReply<uint> pid = bus->servicePid(caller.BusName); pid.isValid()) caller.Pid = pid.value();
    }
    if (caller.Pid)
        caller.Program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(caller.Pid)).symLinkTarget();
    // Senders are recorded whether or not the call is later refused. A repeated caller keeps its
    // place, and a 33rd name pushes out the first.
    if (!caller.BusName.isEmpty() && !GCallers.contains(caller.BusName)) {
        GCallers << caller.BusName;
        // A long run meets many short-lived callers; the newest are the ones that matter.
        while (GCallers.size() > 32) GCallers.removeFirst();
    }
    return caller;
}

bool TflApplication::SameUser(const TAutomationCaller& caller) const { return caller.Uid == uint32_t(::getuid()); }

bool TflApplication::MayHandOut(const TAutomationCaller& caller, const QString& files, const TInfo2Item& entry) const
{
    // A program that cannot be identified is refused without asking, since the question could not
    // name it.
    if (caller.Program.isEmpty()) return false;
    const QString program = CanonicalProgram(caller.Program);
    if (program == CanonicalProgram(QDir(ProgramFolder()).filePath(QStringLiteral("flFileTools")))) return true;
    for (const QString& allowed : AutomationAllowList())
        if (CanonicalProgram(allowed) == program) return true;
    const TAutomationConsent answer = GConsent ? GConsent(program, files, entry) : AskAutomationConsent(program, files, entry);
    if (answer == TAutomationConsent::AlwaysAllow) {
        // The list is read afresh after the question, because it may have changed while the dialog
        // was open. Plain Allow stores nothing, so the next call asks again.
        QStringList list = AutomationAllowList();
        if (!list.contains(program)) list << program;
        SetAutomationAllowList(list);
    }
    return answer != TAutomationConsent::Deny;
}

int32_t TflApplication::DoUnlockWindow(int32_t hWndParent, const TAutomationCaller& caller)
{
    (void)hWndParent; // declared by the interface, not used
    if (!SameUser(caller)) return kAutomationRefused;
    try {
        if (ModalDialogCount() > 0) return kAutomationRefused;
        // Gives an unlock that is under way about one second to finish.
        if (!UnlockedView()) {
            // A nested loop lets the unlock proceed on this same thread, where sleeping would
            // block it. It looks every 10 ms, about 100 times at the utmost.
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
                if (UnlockedView() || QCoreApplication::closingDown()) loop.quit();
            });
            poll.start(10);
            // With the loop as context, the shot is dropped if an early unlock ends the wait and
            // the loop is destroyed first.
            QTimer::singleShot(1000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return UnlockedView() ? kAutomationDone : kAutomationRefused;
    } catch (...) {
        return kAutomationFailed;
    }
}

int32_t TflApplication::DoStorePassword(uint32_t hWndParent, const QString& lpFiles, const QString& lpPassword,
                                        const TAutomationCaller& caller)
{
    if (!SameUser(caller) || GBusy) return kAutomationRefused;
    // Made only after the GBusy test: a scope in a refused nested call would clear the outer
    // call's flag on its way out.
    TBusyScope busy(false);
    IDatabaseView* view = UnlockedView();
    if (ModalDialogCount() >= 1 || lpFiles.trimmed().isEmpty() || !view) return kAutomationRefused;
    try {
        TPassFile* database = view->Database();
        // Owned here until DoCreateNewEntry takes it, so a cancel or an error frees the unfinished
        // entry.
        auto entry = std::make_unique<TInfo2Item>();
        entry->SetFingerPrint(NewFingerPrint());
        entry->SetCDate(fl::Now());
        entry->SetEDate(DefaultExpiryDate());
        entry->SetInfoClass(icEncryptedFile);
        entry->SetImageIndex(132);
        entry->SetPass(DecryptSettingString(lpPassword));
        entry->SetID(NameOfFiles(lpFiles));
        entry->Fields().AddFiles(lpFiles);

        TInfo2Items* target = view->CurrentFolder();
        if (!target) target = &database->Passwords();
        // A cancel leaves through the catch below and returns kAutomationFailed, not
        // kAutomationRefused.
        if (!ExecuteStorePassword(hWndParent, entry.get(), target)) throw EAbort();
        // The prompt kept the event loop running: the view may be gone or locked by now.
        if (UnlockedView() != view || view->Database() != database || !target) throw EAbort();
        view->CanCreateNewEntry(target, false);
        RenewFingerPrints(entry.get());
        view->DoCreateNewEntry(target, std::move(entry));
        // The top bar refills its own list once it exists; the view refills when it shows the folder.
        view->RefillEntryList(target);
        return kAutomationDone;
    } catch (...) {
        return kAutomationFailed;
    }
}

int32_t TflApplication::DoGetPassword(uint32_t hWndParent, const QString& lpFileNames, QString& lpPassword,
                                      const TAutomationCaller& caller)
{
    lpPassword.clear();
    if (!SameUser(caller) || GBusy) return kAutomationRefused;
    TBusyScope busy(true);
    try {
        IDatabaseView* view = UnlockedView();
        if (ModalDialogCount() > 0 || lpFileNames.trimmed().isEmpty() || !view) return kAutomationRefused;
        TPassFile* database = view->Database();
        // The rights checks are silent and refuse by EAbort.
        try {
            // Only EAbort means missing rights here; another exception reaches the outer catch and
            // returns kAutomationFailed.
            dmStorage->CheckPolicy(database, arAddonFill, true);
        } catch (const EAbort&) {
            return kAutomationNotImpl;
        }
        TInfo2Item* found = SelectPasswordEntry(hWndParent, lpFileNames);
        if (!found) return kAutomationRefused;
        // The fingerprint stays usable when a later dialog lets the entry be deleted or the
        // database be locked; the pointer might not.
        const QString fingerPrint = found->FingerPrint();
        // Whatever ran meanwhile, the entry is looked up again before each use.
        auto current = [&]() -> TInfo2Item* {
            // The view is compared before it is used: if it is gone, the test fails first and the
            // old pointer is not followed.
            return UnlockedView() == view && view->Database() == database ? database->FindItem(fingerPrint) : nullptr;
        };
        TInfo2Item* entry = current();
        if (!entry) return kAutomationRefused;
        try {
            dmStorage->CheckItemPolicy(database, entry, arRead, false, true);
        } catch (const EAbort&) {
            return kAutomationNotImpl;
        }
        if (!MayHandOut(caller, lpFileNames.trimmed(), *entry)) return kAutomationRefused;
        if (!(entry = current())) return kAutomationRefused;
        lpPassword = EncryptSettingString(entry->GetPass());
        return kAutomationDone;
    } catch (...) {
        lpPassword.clear();
        return kAutomationFailed;
    }
}

int TflApplication::UnlockWindow(int hWndParent, const QDBusMessage& message)
{
    return DoUnlockWindow(hWndParent, CallerOf(message));
}

int TflApplication::StorePassword(uint hWndParent, const QString& lpFiles, const QString& lpPassword,
                                  const QDBusMessage& message)
{
    return DoStorePassword(hWndParent, lpFiles, lpPassword, CallerOf(message));
}

// Qt passes the sender's message between the inputs and the outputs, so lpPasswordOut goes back to
// the caller after the outcome code.
int TflApplication::GetPassword(uint hWndParent, const QString& lpFileNames, const QString& lpPassword,
                                const QDBusMessage& message, QString& lpPasswordOut)
{
    (void)lpPassword; // in-out on the interface; the caller's value is not read
    return DoGetPassword(hWndParent, lpFileNames, lpPasswordOut, CallerOf(message));
}
