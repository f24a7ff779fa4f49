#pragma once
// Handing an entry's values to the clipboard and taking them off again. Every copy of the client
// (view, details panel, top bar, generator, editor, browser, add-on bridge) goes through
// CopyFieldToClipboard: local policy, the entry's rights and conditions on its own database, the
// guard against many entries used in quick succession, the secret clipboard copy of the
// services, the notice, and the one ClipboardTimer that clears the value later, but only while
// the clipboard still holds what we put there.
#include <QString>
#include <cstdint>
#include <functional>

class QTimer;
class TInfo2Item;
class TPassFile;
class IStorageView;

// Kinds of CopyFieldToClipboard; any other value copies the given text.
enum TClipboardFieldKind : int {
    cfkText = 0,
    cfkUserName = 1,
    cfkPassword = 2,
    cfkURL = 3,
    cfkTAN = 4,
    cfkDate = 5, // the text is a day number; not a number: today
    cfkTOTP = 6,
};

// Using another entry within this many milliseconds of the last use asks for permission.
constexpr uint32_t kAccessPermissionInterval = 4000;

// Copies one value of the entry (null: free text). Raises what the policy, rights, linked-entry
// and conditional-access checks raise (usually EAbort after their own message); a refused
// permission, a blank value, or a passkey's password copy nothing. The attempt is recorded on
// every way out.
void CopyFieldToClipboard(TInfo2Item* AItem, int AKind, const QString& AText = QString());
// The checks before a value of an entry leaves the client, by copy or by typing, on the entry's
// own database: the use right and conditional access, the guard against many entries used in
// quick succession, then by kind the linked entry (user name, password) and the read right
// (password; the one-time code when asked). Raises what the checks raise (EAbort after their
// own message; a missing entry or a passkey for the password); false when the user did not
// allow further access. The caller records the attempt. AView: the open view of the entry's
// database, null when none.
bool CheckFieldHandout(TInfo2Item* AItem, int AKind, bool AReadForOneTimeCode = false,
                       IStorageView** AView = nullptr);
// The use right of an entry on its database: a denied use (with the access policy's message) or
// a refusal of the data module's check (a seal) ends by EAbort. Nothing to check without either.
void CheckEntryUse(TPassFile* database, TInfo2Item* item);
// The open view whose working database this is (the active tab's first); null when none.
IStorageView* ViewOfDatabase(TPassFile* database);
// Clears the clipboard when it still holds our copy, forgets it and stops the timer. Runs at
// the timer, at the end of auto-type and when the client closes.
void ClearClipboardOnExit();
// The one timer that clears a copied value ("ClipDel" seconds after the copy); made on first use.
QTimer* ClipboardTimer();
// Its event: stop, then ClearClipboardOnExit; errors are swallowed.
void ClipboardTimerTimer();

// ---- The rapid-access guard, shared with auto-completion ----
// Remembers the entry (by fingerprint) and the tick of a use.
void RecordCopyAttempt(TInfo2Item* AItem);
// True when another entry than the last one is used within kAccessPermissionInterval.
bool NeedsAccessPermission(TInfo2Item* AItem);
QString LastCopiedEntryFingerprint();
uint32_t LastCopyTick();
// Forgets the last use (a new session, tests).
void ResetCopyAttempts();

// ---- The access-permission prompt (ExecuteAccessPermission) ----
using TAccessPermissionPrompt = std::function<bool()>;
// Tests: answers in place of the prompt (null: the prompt again).
void SetAccessPermissionPrompt(TAccessPermissionPrompt prompt);
// True when the user allows further access.
bool AskAccessPermission();

// ---- What the copy reaches outside; tests replace members (empty members use the real ones) ----
struct TClipboardCopyHooks {
    std::function<uint32_t()> Tick;                         // the 32-bit millisecond tick
    std::function<void(const QString& text)> Notification; // the desktop notification
    std::function<void()> Sound;                            // the "BALLOON" sound
};
TClipboardCopyHooks& ClipboardCopyHooks();
