#include "shell/flMainFrameClipboard.h"

#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flFormat.h"
#include "platform/flWait.h"
#include "platform/flWipe.h"
#include "services/WarningStorage.h"
#include "services/_langman.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "services/flUtilitiesClipboard.h"
#include "services/flUtilitiesForms.h"
#include "shell/flEditingSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flPermission.h"
#include "shell/flSharedLinkSeams.h"

#include <QApplication>
#include <QLocale>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace {

// LastCopiedEntry and LastCopyTick. Kept by fingerprint: the entry may be a dialog's working
// copy or may be deleted before the next copy.
struct TCopyAttempt {
    bool Recorded = false;
    QString EntryFingerPrint;
    uint32_t Tick = 0;
};
TCopyAttempt GLastCopy;
TAccessPermissionPrompt GPermissionPrompt;
QPointer<QTimer> GClipboardTimer;

uint32_t Now()
{
    const TClipboardCopyHooks& hooks = ClipboardCopyHooks();
    return hooks.Tick ? hooks.Tick() : fl::GetTickCount32();
}

QString FingerPrintOf(const TInfo2Item* item)
{
    return item ? item->FingerPrint() : QString();
}

// Stands in for a view when no open view shows the entry's database: the checks still run on
// that database.
class TDatabaseOnly : public IStorageView {
public:
    explicit TDatabaseOnly(TPassFile* database) : FDatabase(database) {}
    TPassFile* WorkingFile() const override { return FDatabase; }
    bool IsServerDatabase() const override { return FDatabase && !FDatabase->FLServer.isEmpty(); }

private:
    TPassFile* FDatabase;
};

// The value and its label by kind.
QString LabelOf(int kind)
{
    switch (kind) {
    case cfkUserName: return LangText("TfrmMain", "strSUsername");
    case cfkPassword: return LangText("TfrmMain", "strSPassword");
    case cfkURL: return LangText("TfrmMain", "strSURL");
    case cfkTAN: return QStringLiteral("TAN");
    case cfkTOTP: return QStringLiteral("TOTP");
    default: return LangText("TfrmMain", "txtText");
    }
}

// Without trimmed(), which would leave an unwiped copy of the secret behind.
bool IsBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

QString DateText(const QString& dayNumber)
{
    bool ok = false;
    const int day = dayNumber.trimmed().toInt(&ok);
    const QDate date = ok ? fl::DateTimeToQDateTime(day).date() : QDate::currentDate();
    return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString();
}

void ShowCopyNotice(const QString& label, const QString& secondLine)
{
    const TWarningEntry* answer = dmStorage && dmStorage->WarningStorage &&
                                          dmStorage->WarningStorage->Warnings().Count() > wnCopiedToClipboard
                                      ? dmStorage->WarningStorage->Warnings()[wnCopiedToClipboard]
                                      : nullptr;
    const TClipboardCopyHooks& hooks = ClipboardCopyHooks();
    if (!answer || !answer->Checked) {
        const QString pattern = LangText("TdmStorage", "strsCopiedToClipbrd");
        const QString text = fl::Format(pattern, {label}) + QStringLiteral("\r\n") + secondLine;
        if (hooks.Notification)
            hooks.Notification(text);
        else if (dmStorage)
            dmStorage->ShowDesktopNotification(text);
    } else if (!Options().NoSounds) {
        if (hooks.Sound)
            hooks.Sound();
        else
            PlayResourceSound(QStringLiteral("BALLOON"));
    }
}

} // namespace

IStorageView* ViewOfDatabase(TPassFile* database)
{
    if (!database) return nullptr;
    if (IStorageView* current = CurrentView(); current && current->WorkingFile() == database) return current;
    if (TfrmMain* main = MainWindow())
        for (int i = 1; i < main->PageControl()->count(); ++i)
            if (auto* view = dynamic_cast<IStorageView*>(main->ViewOfTab(i)); view && view->WorkingFile() == database)
                return view;
    return nullptr;
}

void CheckEntryUse(TPassFile* database, TInfo2Item* item)
{
    if (!database || !item) return;
    if (!dmStorage) throw EAbort(); // no checks, no use of an entry
    // The rights check of the data module tests only a seal for the use right; an entry whose
    // use is denied must not leave the client either.
    if (database->AccessPolicy && !item->CanUse()) {
        MessageDlg(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                   DataModuleText(QStringLiteral("IDS_25A")), TDialogIcon::Warning);
        throw EAbort();
    }
    dmStorage->CheckItemPolicy(database, item, arUse);
}

TClipboardCopyHooks& ClipboardCopyHooks()
{
    static TClipboardCopyHooks hooks;
    return hooks;
}

void SetAccessPermissionPrompt(TAccessPermissionPrompt prompt)
{
    GPermissionPrompt = std::move(prompt);
}

bool AskAccessPermission() { return GPermissionPrompt ? GPermissionPrompt() : ExecuteAccessPermission(); }

void RecordCopyAttempt(TInfo2Item* AItem)
{
    GLastCopy.Recorded = true;
    GLastCopy.EntryFingerPrint = FingerPrintOf(AItem);
    GLastCopy.Tick = Now();
}

bool NeedsAccessPermission(TInfo2Item* AItem)
{
    // Unsigned difference: right across the wrap of the tick counter.
    return GLastCopy.Recorded && FingerPrintOf(AItem) != GLastCopy.EntryFingerPrint &&
           uint32_t(Now() - GLastCopy.Tick) < kAccessPermissionInterval;
}

QString LastCopiedEntryFingerprint()
{
    return GLastCopy.EntryFingerPrint;
}

uint32_t LastCopyTick()
{
    return GLastCopy.Tick;
}

void ResetCopyAttempts()
{
    GLastCopy = TCopyAttempt();
}

QTimer* ClipboardTimer()
{
    if (!GClipboardTimer) {
        GClipboardTimer = new QTimer(QCoreApplication::instance());
        GClipboardTimer->setObjectName(QStringLiteral("ClipboardTimer"));
        GClipboardTimer->setSingleShot(false);
        QObject::connect(GClipboardTimer.data(), &QTimer::timeout, [] { ClipboardTimerTimer(); });
    }
    return GClipboardTimer;
}

void ClipboardTimerTimer()
{
    try {
        ClipboardTimer()->stop();
        ClearClipboardOnExit();
    } catch (...) {
    }
}

void ClearClipboardOnExit()
{
    // The services hold the only copy of the value and wipe it when the clipboard lets it go;
    // whatever another program put there since is left alone.
    ClearClipboardIfOurs();
    if (GClipboardTimer) GClipboardTimer->stop();
}

bool CheckFieldHandout(TInfo2Item* AItem, int AKind, bool AReadForOneTimeCode, IStorageView** AView)
{
    if (AView) *AView = nullptr;
    // The entry is checked against its own database, whichever tab is selected; free text and a
    // working copy outside any database against the active view's.
    // A shared link's revealed entry belongs to no database: its own allow flags decide.
    const bool revealed = IsRevealedSharedEntry(AItem);
    if (revealed && (!(AItem->AccessAllowFlag() & arRead) || (AItem->AccessDenyFlag() & arRead))) throw EAbort();
    TPassFile* database = AItem && !revealed ? AItem->PassFile() : nullptr;
    IStorageView* view = database ? ViewOfDatabase(database) : nullptr;
    if (AItem && !database && !revealed) {
        view = CurrentView();
        database = view ? view->WorkingFile() : nullptr;
    }
    TDatabaseOnly databaseOnly(database);
    IStorageView* checkView = view ? view : &databaseOnly;
    if (AItem && !dmStorage) throw EAbort(); // no checks, no value of an entry handed out
    if (database && AItem) {
        CheckEntryUse(database, AItem);
        dmStorage->CheckConditionalAccess(QApplication::activeWindow(), checkView, AItem);
    }

    if (NeedsAccessPermission(AItem) && !AskAccessPermission()) return false;

    switch (AKind) {
    case cfkUserName:
        if (AItem) dmStorage->CheckLinkedItem(AItem);
        break;
    case cfkPassword:
        if (AItem && database) dmStorage->CheckItemPolicy(database, AItem, arRead);
        if (AItem) dmStorage->CheckLinkedItem(AItem);
        if (!AItem || AItem->InfoClass() == icPasskey) throw EAbort();
        break;
    case cfkTOTP:
        if (AReadForOneTimeCode && AItem && database) dmStorage->CheckItemPolicy(database, AItem, arRead);
        break;
    default:
        break;
    }
    if (AView && database) *AView = view;
    return true;
}

void CopyFieldToClipboard(TInfo2Item* AItem, int AKind, const QString& AText)
{
    // The attempt counts however the copy ends; recorded last, so the guard below still
    // compares with the previous one.
    struct TRecordOnExit {
        TInfo2Item* Item;
        ~TRecordOnExit() { RecordCopyAttempt(Item); }
    } record{AItem};

    LocalPolicy().CheckFeature(pfCopyToClipboard);

    IStorageView* view = nullptr;
    if (!CheckFieldHandout(AItem, AKind, false, &view)) return;

    QString value;
    fl::ScopedWipe<QString> wipeValue(value);
    switch (AKind) {
    case cfkUserName:
        if (AItem) value = AItem->GetLogin();
        break;
    case cfkPassword:
        value = AItem->GetPass(); // the checks refused a missing entry
        break;
    case cfkURL:
        if (AItem) value = AItem->GetURL();
        break;
    case cfkTAN:
        if (AItem)
            if (const TTANItem* tan = AItem->TANs().GetActiveTAN()) value = tan->GetValue();
        break;
    case cfkDate:
        value = DateText(AText);
        break;
    case cfkTOTP:
        if (AItem) value = AItem->GetOTP();
        break;
    default:
        value = AText;
        break;
    }
    if (IsBlank(value)) return;

    if (AItem)
        if (auto* editing = dynamic_cast<IEntryEditingView*>(view)) editing->UseItem(AItem);

    // "ActivateCMA" has no effect here: the desktop has no viewer chain to keep the change from;
    // the secret hint keeps the value out of clipboard histories instead.
    CopyTextToClipboard(value);

    QTimer* timer = ClipboardTimer();
    timer->stop();
    QString secondLine;
    const int seconds = Options().ClipDel;
    if (seconds > 0) {
        // A huge setting must not wrap into a short delay.
        timer->setInterval(int(std::min<int64_t>(int64_t(seconds) * 1000, INT_MAX)));
        timer->start();
        const QString pattern = LangText("TdmStorage", "strsClipbrdEmpties");
        secondLine = fl::Format(ChooseCountForms(pattern, {seconds}), {seconds});
    }
    ShowCopyNotice(LabelOf(AKind), secondLine);
}
