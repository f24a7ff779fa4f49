#pragma once
// The web credential prompts that the capture of web log-ins (add-on bridge, built-in browser)
// asks through: the browser integration's prompts (shell/browser), unless a test sets its own.
#include "shell/flRoutineRegistry.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;
class TFLPasskeyClient;
class TInfo2Item;
class TInfo2Items;

// Asks whether to add a captured log-in (not yet in a database) as a new entry, placed beside
// the target window (0: the foreground window). True on "Add": the edits are in the entry and
// folder holds the chosen folder's items (the database root when none was chosen).
using TAskAddPasswordFunc = std::function<bool(uint32_t targetWindow, TInfo2Item* entry, TInfo2Items*& folder)>;
// Asks whether to update the stored entry's password from the captured one. True on "Update":
// the captured entry's password then holds the new password.
using TAskUpdatePasswordFunc = std::function<bool(QWidget* parent, TInfo2Item* stored, TInfo2Item* captured)>;

// Asks in which open database and folder to create an entry for a captured log-in (parent 0:
// the foreground window). The modal result: 1 "Create" (the entry's description, user name and
// password edited, the chosen database's fingerprint and the folder's fingerprint, empty for the
// top level, returned), 2 "Cancel", 5 time-out, 7 "Ignore this URL", 3 when no database is open.
// The choice travels as fingerprints: a database may close while the prompt is open.
using TAskAddEntryFunc =
    std::function<int(QWidget* parent, TInfo2Item* entry, QString& databaseFingerprint, QString& folderFingerprint)>;

// A passkey entry offered for a sign-in. Database and entry travel as fingerprints: a database
// may close while the prompt waits.
struct TPasskeyChoice {
    QString DatabaseFingerprint;
    QString EntryFingerprint;
    QString Description;
    QString UserName;
    QString CredentialId;
    int ImageIndex = -1;
};

// Asks where to store a new passkey (parent 0: the foreground window); the database and folder
// fingerprints come in as proposals (folder empty: the top level). The modal result: 1 "Create"
// (choice and trimmed description returned), 2 "Cancel", 4 "Browser built-in", 5 time-out, 3 at
// once when no database is open.
using TAskAddPasskeyFunc = std::function<int(QWidget* parent, TFLPasskeyClient& client, QString& databaseFingerprint,
                                             QString& folderFingerprint, QString& description)>;
// Asks which passkey to sign in with. 1 "Sign in" (chosen: its index; its credential id added to
// the client's allowed credentials), 2 "Cancel", 4 "Browser built-in", 5 time-out.
using TAskSelectPasskeyFunc = std::function<int(QWidget* parent, TFLPasskeyClient& client,
                                                const std::vector<TPasskeyChoice>& entries, int& chosen)>;

struct TWebCredentialPrompts {
    TAskAddPasswordFunc AskAddPassword;
    TAskUpdatePasswordFunc AskUpdatePassword;
    TAskAddEntryFunc AskAddEntry;
    TAskAddPasskeyFunc AskAddPasskey;
    TAskSelectPasskeyFunc AskSelectPasskey;
};
// Tests: stand-ins, one at a time or the whole set (an empty member: the browser integration's).
TRoutineRegistry<TWebCredentialPrompts>& WebCredentialPromptRegistry();
void SetWebCredentialPrompts(TWebCredentialPrompts prompts);
// Never empty members.
const TWebCredentialPrompts& WebCredentialPrompts();
