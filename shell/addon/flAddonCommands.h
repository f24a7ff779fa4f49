#pragma once
// The commands of the browser add-ons, run by the main window's dispatcher on one request object
// (which becomes the reply). Entries and views are never held across a prompt: a command keeps
// their fingerprints and looks both up again afterwards.
#include <QString>
#include <cstdint>
#include <vector>

class IDatabaseView;
class TfrmMain;
class TInfo2Item;
class TInfo2Items;
class TJsonNode;
class TPassFile;

class TAddonCommands {
public:
    TAddonCommands(TfrmMain& main, TJsonNode& request) : Main(main), R(request) {}
    // Runs the command of that name (ASCII case ignored); EFLNotImplemented for an unknown one.
    void Run(const QString& name);

    void CheckStateCommand();
    void GetStatusCommand();
    void GetDatabasesCommand();
    void GetFoldersCommand();
    void QueryURLCommand();
    void GetMatchingEntriesCommand();
    void GetEntryCommand();
    void SearchEntriesCommand();
    void IsIgnoredURLCommand();
    void IsPwnedCommand();
    void LoadWebFormCommand();
    void CreateEntryCommand();
    void UpdateEntryCommand();
    void IgnoreURLCommand();
    void FormSubmitCommand();
    void PostWebFormCommand();
    void GenPasswordCommand();
    void EditEntryCommand();
    // "webauthn.create" and "webauthn.get": each request with a passkey client of its own.
    void WebAuthnCreateCommand();
    void WebAuthnGetCommand();
    // The handler of WM_STORE_ADDON_WEBFORM: the posted form offered as a new entry.
    static void StoreAddonWebForm(TfrmMain& main);
    // A stored log-in with the same address, user name and password is open somewhere.
    static bool SimilarEntryExists(TfrmMain& main, const TInfo2Item* newEntry);
    // The entry whose password a captured log-in changes: its database and entry fingerprints
    // (empty when none). True when its stored password is not empty and differs.
    static bool MustUpdateExistingEntry(TfrmMain& main, const TInfo2Item* newEntry, QString& databaseFingerprint,
                                        QString& entryFingerprint);

private:
    // The member as a string; present only when it exists and is a string.
    QString Str(const char* name, bool* present = nullptr) const;
    bool Has(const char* name) const;
    // The entry the request's "uuid" names (into uuid): a bad request without one, not found
    // when the database has none.
    TInfo2Item* NamedEntry(TPassFile* database, QString& uuid) const;
    // What the request names of an entry's log-in: display name, user name, password and the
    // page's field ids; the request's copy of the password is wiped.
    void SetLogInFromRequest(TInfo2Item* entry) const;
    // What the request names of an entry's window title, comment, addresses and fields.
    void SetDetailsFromRequest(TInfo2Item* entry) const;
    // The view "db" names, else the active one; null when that has no unlocked working database.
    IDatabaseView* TargetView() const;
    // The database views of the tabs in tab order (unlocked, with a working database).
    std::vector<IDatabaseView*> OpenViews() const;
    static IDatabaseView* Usable(IDatabaseView* view);
    static std::vector<IDatabaseView*> OpenViews(TfrmMain& main, IDatabaseView* first = nullptr);
    // The entry the client last opened in a browser, looked up again; null when gone.
    static TInfo2Item* LastBrowserEntry();

    TfrmMain& Main;
    TJsonNode& R;
};

// The silent rights checks; false on a refusal.
bool AddonPolicyAllows(TPassFile* database, uint32_t flags);
bool AddonItemPolicyAllows(TPassFile* database, TInfo2Item* item, uint32_t flags, bool silent = true);
