/*
 * Answers the browser add-on's commands against the databases open in the main window. Run picks a
 * handler by name; it reads its arguments from the JSON object R and writes its reply into the
 * same object, so input that must not go back is removed first. Refusals leave as exceptions,
 * while some handlers just return and add nothing. A prompt may close or lock a database, so view
 * and entry are looked up again by fingerprint after one. Forms from PostWebFormCommand wait in
 * the main window until StoreAddonWebForm takes them.
 */
#include "shell/addon/flAddonCommands.h"
#include "shell/addon/flAddonUrlIndex.h"
#include "shell/addon/flPasskeyRoutines.h"
#include "passkeys/flPasskeyClient.h"

#include "model/flAccessRights.h"
#include "model/flDictionary.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "model/flSearchEntry.h"
#include "passkeys/flJson.h"
#include "platform/flWinErrors.h"
#include "platform/flDateTime.h"
#include "services/_langman.h"
#include "services/flBrowserLaunch.h"
#include "services/flModalDialogs.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesLaunch.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryFileSeams.h"
#include "shell/flLastAddonFill.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMainFrameEntry.h"
#include "shell/flMessageIds.h"
#include "shell/flWebPromptSeams.h"
#include "platform/flMessages.h"
#include "tools/flRandomPass.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"

#include <stdexcept>
#include <QFileInfo>
#include <openssl/crypto.h>
#include <QTabWidget>
#include <algorithm>
#include <functional>

namespace {

QString Msg(uint32_t code) { return fl::WinErrorText(code); }

// These helpers are noreturn, so a line such as "if (!view) NotFound();" is a full guard: the code
// below it may use the pointer without an else branch.
[[noreturn]] void Forbidden() { throw EFLForbidden(Msg(fl::WinErrorAccessDenied)); }
[[noreturn]] void NotFound() { throw EFLNotFound(Msg(fl::WinErrorPathNotFound)); }
[[noreturn]] void BadRequest(uint32_t code = fl::WinErrorInvalidData) { throw EFLBadRequest(Msg(code)); }

QString FileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

// Entries first at their place, folders walked where they stand.
void WalkPreOrder(const TInfo2Items& items, const std::function<void(TInfo2Item*)>& visit)
{
    // visit gets entries only, not the folders, and has no way to stop the walk. Callers that want
    // just the first hit guard their lambda with a flag and let the rest pass by.
    for (const auto& item : items) {
        if (item->IsGroup()) WalkPreOrder(item->SubItems(), visit);
        else visit(item.get());
    }
}

bool IsReadable(const TInfo2Item* item) { return item->CanRead(true); }

// An expired entry is held back only while the HideExpiredSearch option is on; otherwise it is
// offered like the others.
bool HiddenAsExpired(const TInfo2Item* item) { return Options().HideExpiredSearch && item->Expired(); }

bool IsServer(IDatabaseView* view) { return view->Location() == flFRDServer; }

// Both the user's option and the database's own flag must be on. The answer is a number, 1 or 0,
// because it goes into the reply as such.
int CanFill(TPassFile* db) { return Options().AddonFill && db->CanAddonFill ? 1 : 0; }
int CanSuggest(TPassFile* db) { return Options().AddonSuggest && db->CanAddonSuggest ? 1 : 0; }

// Builds the reply's list of extra fields in their stored order. The passkey exception goes by
// position, so it depends on the key staying at index 6 of a passkey's fields. The array can come
// out shorter than the field list, even empty, which is why GetEntryCommand counts it again before
// sending.
TJsonNode FieldsArray(const TInfo2Item* entry)
{
    TJsonNode fields = TJsonNode::Array();
    const TPswFields& list = entry->GetFields();
    for (int i = 0; i < list.Count(); ++i) {
        // The private key of a passkey never leaves the client.
        if (entry->InfoClass() == icPasskey && i == 6) continue;
        TJsonNode f = TJsonNode::Object();
        f.Add(QStringLiteral("name"), TJsonNode(list[i]->Name()));
        f.Add(QStringLiteral("value"), TJsonNode(list[i]->GetValue()));
        f.Add(QStringLiteral("inputId"), TJsonNode(list[i]->InputId()));
        fields.Append(std::move(f));
    }
    return fields;
}

// Replaces all fields of the entry; nothing is merged, so an empty array leaves it without fields.
// Elements that are not objects are skipped: an object, a number and another object give two
// fields. A property that is missing or not a string keeps the new field's default.
void SetFieldsFromArray(TInfo2Item* entry, const TJsonNode& array)
{
    TPswFields& fields = entry->Fields();
    while (fields.Count() > 0) fields.Delete(fields.Count() - 1);
    for (int i = 0; i < array.Count(); ++i) {
        const TJsonNode& e = array.At(i);
        if (e.GetKind() != TJsonNode::jkObject) continue;
        TPswField* f = fields.Add();
        if (const TJsonNode* n = e.Find(QStringLiteral("name")); n && n->IsString()) f->SetName(n->AsString());
        if (const TJsonNode* v = e.Find(QStringLiteral("value")); v && v->IsString()) f->SetValue(v->AsString());
        if (const TJsonNode* id = e.Find(QStringLiteral("inputId")); id && id->IsString()) f->SetInputId(id->AsString());
    }
}

// Builds the nested folder list by recursion and leaves the entries out. A folder without
// subfolders still carries a "folders" array, an empty one.
TJsonNode FolderTree(const TInfo2Items& items)
{
    TJsonNode folders = TJsonNode::Array();
    for (const auto& item : items) {
        if (!item->IsGroup()) continue;
        TJsonNode f = TJsonNode::Object();
        f.Add(QStringLiteral("name"), TJsonNode(item->ID()));
        f.Add(QStringLiteral("uuid"), TJsonNode(item->FingerPrint()));
        f.Add(QStringLiteral("rights"), TJsonNode(item->GetRightsString()));
        f.Add(QStringLiteral("folders"), FolderTree(item->SubItems()));
        folders.Append(std::move(f));
    }
    return folders;
}

// The ignore pattern of an address: "*" + the address without scheme and "www.", cut at the
// query and at the last path separator, + "*".
QString IgnorePattern(const QString& url) { return QLatin1Char('*') + ExtractURLDirectory(url) + QLatin1Char('*'); }

// Returns whether the list has grown, so that callers mark a database as modified only for a real
// change. "*Shop.example*" and "*shop.example*" count as the same pattern.
bool AddPatternOnce(QStringList& list, const QString& pattern)
{
    for (const QString& p : list)
        if (p.compare(pattern, Qt::CaseInsensitive) == 0) return false;
    list << pattern;
    return true;
}

} // namespace

// Without dmStorage the database's own rights decide, and every bit of flags must be set: rights 6
// (binary 110) allow flags 2, but not flags 3, as bit 0 is missing. With it, a policy exception or
// an abort counts as a refusal, so callers only see true or false; other exceptions pass through.
bool AddonPolicyAllows(TPassFile* database, uint32_t flags)
{
    if (!dmStorage) return (database->AccessRights & flags) == flags;
    try {
        return dmStorage->CheckPolicy(database, flags, true);
    } catch (const EAbort&) {
        return false;
    } catch (const EPolicyException&) {
        return false;
    }
}

// The same for a single entry, except that without dmStorage nothing is refused. The check may
// prompt the user unless silent stops it, so callers that go on to use the entry look it up again
// by fingerprint.
bool AddonItemPolicyAllows(TPassFile* database, TInfo2Item* item, uint32_t flags, bool silent)
{
    if (!dmStorage) return true;
    try {
        return dmStorage->CheckItemPolicy(database, item, flags, false, silent);
    } catch (const EAbort&) {
        return false;
    } catch (const EPolicyException&) {
        return false;
    }
}

// Reads one string argument of the request. present tells an empty string from no string: with
// "url" set to "" it is true, while with "url" missing or set to the number 5 it is false; the
// result is empty in all three cases.
QString TAddonCommands::Str(const char* name, bool* present) const
{
    const TJsonNode* n = R.Find(QString::fromLatin1(name));
    const bool ok = n && n->IsString();
    if (present) *present = ok;
    return ok ? n->AsString() : QString();
}

bool TAddonCommands::Has(const char* name) const
{
    bool present = false;
    Str(name, &present);
    return present;
}

// Returns the view itself if its database is loaded, unlocked and there, else null. Null is
// accepted too, so results of a lookup can be passed in unchecked.
IDatabaseView* TAddonCommands::Usable(IDatabaseView* view)
{
    return view && view->IsLoaded() && !view->IsLocked() && view->Database() ? view : nullptr;
}

// A missing or empty "db" means the active view. A fingerprint that matches no usable view gives
// null, which callers report as not found, so a command cannot land in the wrong database.
IDatabaseView* TAddonCommands::TargetView() const
{
    bool given = false;
    const QString db = Str("db", &given);
    // A database that is named but not open is not replaced by another one.
    if (given && !db.isEmpty()) return Usable(Main.FindFrameByFingerprint(db));
    return Usable(ActiveView());
}

std::vector<IDatabaseView*> TAddonCommands::OpenViews() const { return OpenViews(Main); }

// Collects the usable views in tab order, starting at tab 1; tab 0 is not looked at. A usable
// first is put in front and then skipped in the loop, so it appears once: with tabs A, B, C and
// first C the order is C, A, B.
std::vector<IDatabaseView*> TAddonCommands::OpenViews(TfrmMain& main, IDatabaseView* first)
{
    std::vector<IDatabaseView*> views;
    if (Usable(first)) views.push_back(first);
    for (int i = 1; i < main.PageControl()->count(); ++i)
        if (IDatabaseView* v = Usable(main.ViewOfTab(i)); v && v != first) views.push_back(v);
    return views;
}

// Resolves the remembered launch to a live entry each time, because only fingerprints are kept and
// the database may have been closed or locked since. The entry may belong to a database other than
// the active one; callers have to check that or compare it with entries of their own.
TInfo2Item* TAddonCommands::LastBrowserEntry()
{
    const TLaunchMemory& m = LaunchMemory();
    if (m.EntryFingerPrint.isEmpty() || !MainWindow()) return nullptr;
    IDatabaseView* view = Usable(MainWindow()->FindFrameByFingerprint(m.DatabaseFingerPrint));
    return view ? view->Database()->FindItem(m.EntryFingerPrint) : nullptr;
}

void TAddonCommands::Run(const QString& name)
{
    using Handler = void (TAddonCommands::*)();
    // A new command needs a line here as well as its handler. Names are compared without regard to
    // case, and a name that is not listed ends in EFLNotImplemented.
    static const std::pair<const char*, Handler> table[] = {
        {"queryURL", &TAddonCommands::QueryURLCommand},
        {"checkState", &TAddonCommands::CheckStateCommand},
        {"postWebForm", &TAddonCommands::PostWebFormCommand},
        {"loadWebForm", &TAddonCommands::LoadWebFormCommand},
        {"searchEntries", &TAddonCommands::SearchEntriesCommand},
        {"genPassword", &TAddonCommands::GenPasswordCommand},
        {"getStatus", &TAddonCommands::GetStatusCommand},
        {"editEntry", &TAddonCommands::EditEntryCommand},
        {"isIgnoredURL", &TAddonCommands::IsIgnoredURLCommand},
        {"getDatabases", &TAddonCommands::GetDatabasesCommand},
        {"getFolders", &TAddonCommands::GetFoldersCommand},
        {"getMatchingEntries", &TAddonCommands::GetMatchingEntriesCommand},
        {"getEntry", &TAddonCommands::GetEntryCommand},
        {"updateEntry", &TAddonCommands::UpdateEntryCommand},
        {"createEntry", &TAddonCommands::CreateEntryCommand},
        {"ignoreURL", &TAddonCommands::IgnoreURLCommand},
        {"webauthn.create", &TAddonCommands::WebAuthnCreateCommand},
        {"webauthn.get", &TAddonCommands::WebAuthnGetCommand},
        {"formSubmit", &TAddonCommands::FormSubmitCommand},
        {"isPwned", &TAddonCommands::IsPwnedCommand},
    };
    for (const auto& [command, handler] : table)
        if (name.compare(QLatin1String(command), Qt::CaseInsensitive) == 0) {
            (this->*handler)();
            return;
        }
    throw EFLNotImplemented(Msg(fl::WinErrorInvalidFunction));
}

void TAddonCommands::CheckStateCommand()
{
    IDatabaseView* view = ActiveView();
    QString state = QStringLiteral("running");
    QString dbName;
    // Tested on the raw active view, since Usable turns a locked view into null and the locked
    // state would be reported as "running". "running" is left for the case of no view, or one that
    // is not loaded.
    if (view && view->IsLocked()) {
        state = QStringLiteral("locked");
        dbName = FileNameOf(view->LocalFileName());
    } else if (Usable(view)) {
        state = QStringLiteral("ready");
        dbName = FileNameOf(view->LocalFileName());
    }
    R.Set(QStringLiteral("state"), TJsonNode(state));
    R.Set(QStringLiteral("clientAlive"), TJsonNode(1));
    R.Set(QStringLiteral("dbName"), TJsonNode(dbName));
    // The setting is multiplied by 1000, so 15 goes out as 15000. It is widened to 64 bits first,
    // so that a large value does not overflow an int.
    R.Set(QStringLiteral("dialogTimeout"), TJsonNode(qint64(Options().AutoClosePasswordSelect) * 1000));
}

void TAddonCommands::GetStatusCommand()
{
    // The status looks at all open databases, the fields below only at the active one. With a
    // locked database in front and an open one behind it, the reply is "active" together with an
    // empty db and location -1.
    R.Set(QStringLiteral("status"), TJsonNode(OpenViews().empty() ? "inactive" : "active"));
    if (IDatabaseView* view = Usable(ActiveView())) {
        R.Set(QStringLiteral("db"), TJsonNode(view->DatabaseFingerprint()));
        R.Set(QStringLiteral("displayName"), TJsonNode(FileNameOf(view->LocalFileName())));
        R.Set(QStringLiteral("location"), TJsonNode(int(view->Location())));
    } else {
        R.Set(QStringLiteral("db"), TJsonNode(QString()));
        R.Set(QStringLiteral("displayName"), TJsonNode(QString()));
        R.Set(QStringLiteral("location"), TJsonNode(-1));
    }
}

void TAddonCommands::GetDatabasesCommand()
{
    TJsonNode list = TJsonNode::Array();
    IDatabaseView* active = ActiveView();
    // OpenViews returns usable views only, so a locked database is absent from the list and the
    // status of each listed one can be the constant "online".
    for (IDatabaseView* view : OpenViews()) {
        TPassFile* db = view->Database();
        TJsonNode d = TJsonNode::Object();
        d.Add(QStringLiteral("displayName"), TJsonNode(FileNameOf(view->LocalFileName())));
        d.Add(QStringLiteral("location"), TJsonNode(int(view->Location())));
        d.Add(QStringLiteral("db"), TJsonNode(view->DatabaseFingerprint()));
        d.Add(QStringLiteral("status"), TJsonNode("online"));
        d.Add(QStringLiteral("active"), TJsonNode(view == active));
        d.Add(QStringLiteral("canfill"), TJsonNode(CanFill(db)));
        d.Add(QStringLiteral("cansuggest"), TJsonNode(CanSuggest(db)));
        list.Append(std::move(d));
    }
    R.Set(QStringLiteral("list"), std::move(list));
}

void TAddonCommands::GetFoldersCommand()
{
    IDatabaseView* view = TargetView();
    if (!view) NotFound();
    TPassFile* db = view->Database();
    R.Set(QStringLiteral("name"), TJsonNode(FileNameOf(view->LocalFileName())));
    R.Set(QStringLiteral("db"), TJsonNode(view->DatabaseFingerprint()));
    R.Set(QStringLiteral("rights"), TJsonNode(RightsToString(db->AccessRights)));
    R.Set(QStringLiteral("canfill"), TJsonNode(CanFill(db)));
    R.Set(QStringLiteral("cansuggest"), TJsonNode(CanSuggest(db)));
    // The top level has no owning folder, so "selected" is an empty string there and a folder's
    // fingerprint elsewhere.
    TInfo2Items* current = view->CurrentFolder();
    R.Set(QStringLiteral("selected"),
          TJsonNode(current && current->Owner() ? current->Owner()->FingerPrint() : QString()));
    R.Set(QStringLiteral("folders"), FolderTree(db->Passwords()));
}

// Lists the active database's entries for a page as four parallel arrays: index i of entries,
// users, descrs and paths describes the same entry. The first place is the preferred one, so the
// order matters to the reader of the reply.
void TAddonCommands::QueryURLCommand()
{
    IDatabaseView* view = Usable(ActiveView());
    bool given = false;
    const QString url = Str("url", &given);
    // These early returns add nothing to the reply, which differs from a search without hits: that
    // one answers with matches "0".
    if (!view || !given || !Options().AddonFill) return;
    TPassFile* db = view->Database();
    if (!AddonPolicyAllows(db, arAddonFill)) return;
    if (url.trimmed().isEmpty() || IsSiteIgnored(url)) return;
    // The page's entries that the add-on may offer.
    std::vector<TInfo2Item*> found;
    TAddonUrlMatcher matcher(url, view);
    // The address test stands first so that && cannot skip it. The matcher has to meet every entry
    // of the walk before WalkComplete may tell it that the walk was whole; with a cheaper test in
    // front, some entries would never reach it.
    WalkPreOrder(db->Passwords(), [&](TInfo2Item* e) {
        if (matcher.IsURLMatches(e) && !e->DoNotAddon() && IsReadable(e) && !HiddenAsExpired(e)) found.push_back(e);
    });
    matcher.WalkComplete();
    // An entry opened from the client within 10 s wins; else the last exact match.
    TInfo2Item* last = LastBrowserEntry();
    const bool recent = last && AddonFillNow() - LaunchMemory().Tick < 10000;
    TInfo2Item* best = nullptr;
    for (TInfo2Item* e : found) {
        // While a launch is recent, only that entry can win. If it is not among the hits, best
        // stays null and the order of the walk is kept, even when another entry has exactly this
        // address.
        if (recent) {
            if (e == last) best = e;
        } else if (SameURL(e->GetURL(), url)) {
            best = e;
        }
    }
    // The count goes out even when nothing matched; the winner moves to the front.
    R.Set(QStringLiteral("matches"), TJsonNode(QString::number(found.size())));
    if (found.empty()) return;
    // A swap, not a rotation: with hits A, B, C and winner C the order becomes C, B, A. The arrays
    // are filled afterwards, so all four follow the new order.
    if (found.size() > 1 && best && best != found.front()) std::iter_swap(found.begin(), std::find(found.begin(), found.end(), best));
    // Texts go out with their backslashes escaped.
    TJsonNode entries = TJsonNode::Array(), users = TJsonNode::Array(), descrs = TJsonNode::Array(),
              paths = TJsonNode::Array();
    for (TInfo2Item* e : found) {
        entries.Append(TJsonNode(e->FingerPrint()));
        users.Append(TJsonNode(EscapeBackslashes(e->GetLogin()).trimmed()));
        descrs.Append(TJsonNode(EscapeBackslashes(e->ID()).trimmed()));
        paths.Append(TJsonNode(EscapeBackslashes(e->FullPath()).trimmed()));
    }
    R.Set(QStringLiteral("entries"), std::move(entries));
    R.Set(QStringLiteral("users"), std::move(users));
    R.Set(QStringLiteral("descrs"), std::move(descrs));
    R.Set(QStringLiteral("paths"), std::move(paths));
}

// Finds entries for a search term or an address across databases and lists them by user name. A
// term takes precedence: with one given, the address no longer selects entries, though it still
// leaves out databases that ignore it. The steps are to choose the views, walk each one, sort the
// common hit list and write it out.
void TAddonCommands::GetMatchingEntriesCommand()
{
    if (!Options().AddonFill) Forbidden();
    // A search term, else the address; one of them is needed.
    const QString url = Str("url");
    const QString term = Str("term");
    std::unique_ptr<TSearchEntryEngine> engine;
    if (!term.isEmpty()) engine = std::make_unique<TSearchEntryEngine>(term);
    else if (url.isEmpty()) BadRequest();
    // The named database, else every open one; a database that ignores the address is left out.
    std::vector<IDatabaseView*> views;
    bool given = false;
    const QString dbId = Str("db", &given);
    // Unlike TargetView, an empty "db" is not taken as the active database here: it is looked up
    // like any other fingerprint. A named database that ignores the address is an error, while in
    // a search over all of them it is just left out.
    if (given) {
        IDatabaseView* view = Usable(Main.FindFrameByFingerprint(dbId));
        if (!view) NotFound();
        if (view->IsIgnoredURL(url)) throw EFLNotFound(QStringLiteral("Ignored URL"));
        views.push_back(view);
    } else {
        for (IDatabaseView* v : OpenViews())
            if (!v->IsIgnoredURL(url)) views.push_back(v);
    }
    // Folders are entered while fewer than 100 hits are found; only a whole walk completes the matcher.
    std::vector<std::pair<TInfo2Item*, IDatabaseView*>> found;
    bool complete = true;
    std::function<void(const TInfo2Items&, IDatabaseView*, TAddonUrlMatcher&)> walk =
        [&](const TInfo2Items& items, IDatabaseView* v, TAddonUrlMatcher& matcher) {
            for (const auto& item : items) {
                if (item->IsGroup()) {
                    // The limit only stops the way down into folders; entries on levels already
                    // entered are still tested, so the list can exceed 100. With 99 hits a folder
                    // is entered, and if it holds 5 matches the total is 104. found is shared by
                    // all views, so a database walked after the limit is reached shows only its
                    // top level.
                    if (found.size() < 100) walk(item->SubItems(), v, matcher);
                    else complete = false;
                }
                // The address first: the index then meets every entry of a complete walk.
                const bool urlMatch =
                    !engine && (item->IsGroup() ? item->IsURLMatches(url) : matcher.IsURLMatches(item.get()));
                // The rights and expiry tests cost more than the address: only for matches.
                if (!engine && !urlMatch) continue;
                if (item->DoNotAddon() || !IsReadable(item.get()) || HiddenAsExpired(item.get())) continue;
                const TInfoClass kind = item->InfoClass();
                // Only log-ins, custom entries and passkeys are offered; every other class is
                // dropped even if its address or text matches.
                if (kind != icPassword && kind != icCustom && kind != icPasskey) continue;
                if (engine ? engine->IsMatch(item.get()) : urlMatch) found.emplace_back(item.get(), v);
            }
        };
    for (IDatabaseView* v : views) {
        // A term search gets a matcher without a view, because its entries are not tested by
        // address. complete is set anew for each view, so folders skipped in one database do not
        // keep the next one's matcher from being completed.
        TAddonUrlMatcher matcher(url, engine ? nullptr : v);
        complete = true;
        walk(v->Database()->Passwords(), v, matcher);
        if (complete) matcher.WalkComplete();
    }
    // By user name, without regard to case, in the locale's order.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.first->GetLogin().toLower(), b.first->GetLogin().toLower()) < 0;
    });
    TJsonNode list = TJsonNode::Array();
    for (const auto& [item, v] : found) {
        TJsonNode o = TJsonNode::Object();
        o.Add(QStringLiteral("uuid"), TJsonNode(item->FingerPrint()));
        o.Add(QStringLiteral("displayName"), TJsonNode(item->ID()));
        o.Add(QStringLiteral("userName"), TJsonNode(item->GetLogin()));
        o.Add(QStringLiteral("url"), TJsonNode(item->GetURL()));
        o.Add(QStringLiteral("db"), TJsonNode(v->DatabaseFingerprint()));
        o.Add(QStringLiteral("type"), TJsonNode(item->IsGroup() ? -1 : int(item->InfoClass())));
        o.Add(QStringLiteral("hasOtp"), TJsonNode(!item->Secret().isEmpty()));
        o.Add(QStringLiteral("hasPass"), TJsonNode(item->HasPass()));
        // Folders get image 3. An entry's own index is sent only if it is not a custom image and
        // not negative: a standard index of 12 goes out as 12, while a custom image or -1 falls
        // back to the image of the entry's class.
        const int img = item->IsGroup() ? 3 : (!item->ImageCustom() && item->ImageIndex() >= 0 ? item->ImageIndex()
                                                                                         : InfoClassToImageIndex(item->InfoClass()));
        o.Add(QStringLiteral("img"), TJsonNode(img));
        list.Append(std::move(o));
    }
    R.Set(QStringLiteral("list"), std::move(list));
}

// Sends one whole entry, password included, so the checks run from the widest to the narrowest:
// option, database, database policy, then the entry's second key and item policy. Nothing is
// written to the reply before all of them have passed.
void TAddonCommands::GetEntryCommand()
{
    // Read only when the options, both policies and the entry's second key allow it.
    if (!Options().AddonFill) Forbidden();
    IDatabaseView* view = TargetView();
    if (!view) NotFound();
    TPassFile* db = view->Database();
    if (!AddonPolicyAllows(db, arAddonFill)) Forbidden();
    QString uuid;
    TInfo2Item* entry = NamedEntry(db, uuid);
    if (!entry->IsSecondKeyAvailable()) Forbidden();
    if (!AddonItemPolicyAllows(db, entry, arRead)) Forbidden();
    R.Set(QStringLiteral("displayName"), TJsonNode(entry->ID()));
    R.Set(QStringLiteral("login"), TJsonNode(entry->GetLogin()));
    R.Set(QStringLiteral("loginId"), TJsonNode(entry->LoginId()));
    R.Set(QStringLiteral("pass"), TJsonNode(entry->GetPass()));
    R.Set(QStringLiteral("passId"), TJsonNode(entry->PassId()));
    R.Set(QStringLiteral("url"), TJsonNode(entry->GetURL()));
    R.Set(QStringLiteral("comment"), TJsonNode(entry->GetComment()));
    // Optional parts are left out instead of being sent empty: totp needs a stored secret, aUrls
    // and fields at least one element. The secret itself is not sent, only the current code.
    if (!entry->Secret().isEmpty()) R.Set(QStringLiteral("totp"), TJsonNode(entry->GetOTP()));
    if (!entry->URLs().isEmpty()) {
        TJsonNode urls = TJsonNode::Array();
        for (const QString& u : entry->URLs()) urls.Append(TJsonNode(u));
        R.Set(QStringLiteral("aUrls"), std::move(urls));
    }
    if (entry->GetFields().Count() > 0) {
        TJsonNode fields = FieldsArray(entry);
        if (fields.Count() > 0) R.Set(QStringLiteral("fields"), std::move(fields));
    }
}

// Searches the active database for a term and lists the hits with name, address and user, but no
// password. Without a usable database or a term it adds nothing to the reply.
void TAddonCommands::SearchEntriesCommand()
{
    IDatabaseView* view = Usable(ActiveView());
    bool given = false;
    const QString term = Str("term", &given);
    if (!view || !given) return;
    TSearchEntryEngine engine(term);
    std::vector<TInfo2Item*> found;
    std::function<void(const TInfo2Items&)> walk = [&](const TInfo2Items& items) {
        for (const auto& item : items) {
            // A folder is first walked and then tested itself, so a folder that matches is listed
            // after the hits inside it.
            if (item->IsGroup()) walk(item->SubItems());
            if (!IsReadable(item.get()) || !engine.IsMatch(item.get())) continue;
            found.push_back(item.get());
            if (found.size() >= 100) throw EAbort();
        }
    };
    walk(view->Database()->Passwords());
    R.Set(QStringLiteral("matches"), TJsonNode(QString::number(found.size())));
    TJsonNode entries = TJsonNode::Array();
    for (TInfo2Item* e : found) {
        TJsonNode o = TJsonNode::Object();
        o.Add(QStringLiteral("name"), TJsonNode(e->ID()));
        o.Add(QStringLiteral("uuid"), TJsonNode(e->FingerPrint()));
        o.Add(QStringLiteral("url"), TJsonNode(e->GetURL()));
        o.Add(QStringLiteral("user"), TJsonNode(e->GetLogin()));
        entries.Append(std::move(o));
    }
    R.Set(QStringLiteral("entries"), std::move(entries));
}

void TAddonCommands::IsIgnoredURLCommand()
{
    bool given = false;
    const QString url = Str("url", &given);
    // Without an open database there is no "result" at all, so the reader of the reply can tell
    // "cannot say" from 0, not ignored.
    if (!Usable(ActiveView()) || !given) return;
    R.Set(QStringLiteral("result"), TJsonNode(IsSiteIgnored(url) ? 1 : 0));
}

void TAddonCommands::IsPwnedCommand()
{
    bool given = false;
    QString pass = Str("pass", &given);
    if (!given) BadRequest();
    // The request object doubles as the reply, so the password is wiped and removed from it before
    // the lookup. Whatever the lookup does, even an exception, the password cannot go back with
    // the answer.
    if (TJsonNode* n = R.FindMutable(QStringLiteral("pass"))) n->WipeStrings();
    R.Remove(QStringLiteral("pass"));
    const int count = IsPasswordBreached(pass);
    // detach gives this string a buffer of its own, so that the zeros written next do not reach
    // another QString that shares the text.
    pass.detach();
    std::fill(pass.begin(), pass.end(), QChar(0));
    R.Set(QStringLiteral("breaches"), TJsonNode(count));
}

// Fills a page's form on load, but only if one entry is clearly meant: the one just launched or
// named, or else the single match in the active database. With no match or several, the handler
// returns without adding anything, so nothing is filled by guess.
void TAddonCommands::LoadWebFormCommand()
{
    IDatabaseView* view = Usable(ActiveView());
    bool given = false;
    const QString url = Str("url", &given);
    if (!view || !given || !Options().AddonFill) return;
    TPassFile* db = view->Database();
    // Ignored sites, and the same page loaded again within a second, fill nothing.
    Main.FAddonURL = url;
    if (url.trimmed().isEmpty() || IsSiteIgnored(url)) throw EAbort();
    const uint32_t now = AddonFillNow();
    // Guards against a page that loads again right after it was filled. With the last fill at tick
    // 5000, the same address is dropped at 5999 and served at 6000; another address is served at
    // once.
    if (Main.FLastLoadSet && url == Main.FLastLoadURL && now - Main.FLastLoadTick < 1000) throw EAbort();
    // An entry named by the request counts as the one launched now.
    bool named = false;
    bool uuidGiven = false;
    const QString uuid = Str("uuid", &uuidGiven);
    if (uuidGiven) {
        // A uuid that is not found clears the launch memory. LastBrowserEntry then returns null,
        // and the handler goes on to search for matches of the page, even though named is true.
        TInfo2Item* item = db->FindItem(uuid);
        TLaunchMemory& m = LaunchMemory();
        m.EntryFingerPrint = item ? item->FingerPrint() : QString();
        m.DatabaseFingerPrint = item ? view->DatabaseFingerprint() : QString();
        m.Tick = now;
        named = true;
    }
    // The entry launched last wins while it matches (or was named) within 20 s; else every match
    // of the page.
    std::vector<TInfo2Item*> candidates;
    TInfo2Item* last = LastBrowserEntry();
    // LastBrowserEntry may return an entry of another database, hence the comparison with db. A
    // named entry skips the tests for address and age, since the request has picked it itself.
    if (last && last->PassFile() == db &&
        (named || (!last->DoNotAddon() && last->IsURLMatches(Main.FAddonURL) && IsReadable(last) &&
                   now - LaunchMemory().Tick < 20000))) {
        candidates.push_back(last);
    } else {
        TAddonUrlMatcher matcher(Main.FAddonURL, view);
        WalkPreOrder(db->Passwords(), [&](TInfo2Item* e) {
            if (matcher.IsURLMatches(e) && !e->DoNotAddon() && IsReadable(e) && !HiddenAsExpired(e))
                candidates.push_back(e);
        });
        matcher.WalkComplete();
    }
    // Only a single candidate fills the page.
    if (candidates.size() != 1) return;
    TInfo2Item* entry = candidates.front();
    // Both fingerprints are taken while the pointers are still valid; after the policy check below
    // they are the only way back to the entry.
    const QString entryFp = entry->FingerPrint();
    const QString dbFp = view->DatabaseFingerprint();
    R.Set(QStringLiteral("matches"), TJsonNode("1"));
    bool xmlGiven = false;
    QString xml = Str("xml", &xmlGiven);
    if (xmlGiven) {
        if (!AddonItemPolicyAllows(db, entry, arRead)) throw EAbort();
        // The check may have asked for a second password: look both up again.
        view = Usable(Main.FindFrameByFingerprint(dbFp));
        entry = view ? view->Database()->FindItem(entryFp) : nullptr;
        if (!entry) NotFound();
        // FillWebFormFields changes the form text in place. xml holds the entry's data from here
        // on, so the local copy is overwritten with zeros once the reply has been built.
        FillWebFormFields(*entry, xml);
        R.Set(QStringLiteral("xml"), TJsonNode(EscapeBackslashes(xml).trimmed()));
        xml.detach();
        std::fill(xml.begin(), xml.end(), QChar(0));
    }
    R.Set(QStringLiteral("uuid"), TJsonNode(entry->FingerPrint()));
    R.Set(QStringLiteral("url"), TJsonNode(entry->GetURL()));
    if (!entry->Secret().isEmpty()) R.Set(QStringLiteral("totp"), TJsonNode(entry->GetOTP()));
    SetLastAddonFillEntry(entry);
    // Noted only after a fill went through. A load that ended earlier, for instance with two
    // candidates, does not start the one-second pause, so the page can be tried again at once. now
    // is the time at which the request began.
    Main.FLastLoadTick = now;
    Main.FLastLoadURL = Main.FAddonURL;
    Main.FLastLoadSet = true;
}

namespace {

// Zeroes the characters before letting them go, as clear alone would leave them in freed memory.
// detach comes first, because QString shares its buffer and the zeros would otherwise show up in
// other strings with the same text.
void WipeText(QString& text)
{
    if (text.isEmpty()) return;
    text.detach();
    std::fill(text.begin(), text.end(), QChar(0));
    text.clear();
}

} // namespace

// Never returns null: a missing "uuid" is a bad request, an unknown one is not found. uuid goes
// back to the caller, which needs it to find the entry again after a prompt.
TInfo2Item* TAddonCommands::NamedEntry(TPassFile* database, QString& uuid) const
{
    bool given = false;
    uuid = Str("uuid", &given);
    if (!given) BadRequest();
    TInfo2Item* entry = database->FindItem(uuid);
    if (!entry) NotFound();
    return entry;
}

// Only properties that the request holds as strings are set, so the same routine fills a new entry
// and updates part of an old one. An empty string counts as given and clears the value; a missing
// one leaves it alone.
void TAddonCommands::SetLogInFromRequest(TInfo2Item* entry) const
{
    bool has = false;
    QString v = Str("displayName", &has);
    if (has) entry->SetID(v);
    if (v = Str("login", &has); has) entry->SetLogin(v);
    if (v = Str("loginId", &has); has) entry->SetLoginId(v);
    if (v = Str("pass", &has); has) entry->SetPass(v);
    // v is reused for each property; the password is wiped here so that it does not simply stay
    // behind in a released buffer.
    WipeText(v);
    if (v = Str("passId", &has); has) entry->SetPassId(v);
}

// The same rule for the remaining properties: what is absent stays as it is. The two lists are
// handed over as a whole when the request carries an array, and anything but an array is ignored.
// Elements of aUrls that are not strings are dropped.
void TAddonCommands::SetDetailsFromRequest(TInfo2Item* entry) const
{
    bool has = false;
    QString v;
    if (v = Str("title", &has); has) entry->SetWndTitle(v);
    if (v = Str("comment", &has); has) entry->SetComment(v);
    if (const TJsonNode* urls = R.Find(QStringLiteral("aUrls")); urls && urls->GetKind() == TJsonNode::jkArray) {
        QStringList list;
        for (int i = 0; i < urls->Count(); ++i)
            if (urls->At(i).IsString()) list << urls->At(i).AsString();
        entry->SetURLs(list);
    }
    if (const TJsonNode* fields = R.Find(QStringLiteral("fields")); fields && fields->GetKind() == TJsonNode::jkArray)
        SetFieldsFromArray(entry, *fields);
}

// Stores a new log-in sent by the add-on without asking for a place. Rights and target folder are
// settled before the entry is built, so a refusal or an unknown folder leaves nothing behind.
void TAddonCommands::CreateEntryCommand()
{
    if (!Options().AddonSuggest) Forbidden();
    IDatabaseView* view = TargetView();
    if (!view) NotFound();
    TPassFile* db = view->Database();
    if (!AddonPolicyAllows(db, arAddonSuggest)) Forbidden();
    // Into the named folder, else the top level.
    TInfo2Items* target = &db->Passwords();
    bool parentGiven = false;
    const QString parent = Str("parent", &parentGiven);
    if (parentGiven) {
        TInfo2Item* folder = db->FindItem(parent);
        // A parent that is unknown or is an entry is an error; the new log-in does not fall back
        // to the top level unless "parent" is missing.
        if (!folder || !folder->IsGroup()) NotFound();
        target = &folder->SubItems();
    }
    view->CanCreateNewEntry(target, true);
    // The address without its query, with a wildcard of its domain beside it.
    auto entry = std::make_unique<TInfo2Item>();
    entry->SetInfoClass(icPassword);
    entry->SetFingerPrint(NewFingerPrint());
    SetLogInFromRequest(entry.get());
    bool has = false;
    if (const QString url = Str("url", &has); has) {
        entry->SetURL(StripURLQuery(url));
        entry->AddURL(MakeDomainWildcard(url));
    }
    SetDetailsFromRequest(entry.get());
    // A log-in with a user or a password types the usual sequence.
    RenewFingerPrints(entry.get());
    SetEntryAuthorAndDate(db, *entry);
    // Tested after all properties are set, since both log-in and password come from the request.
    // An entry without either keeps the template it has.
    if (!entry->GetLogin().isEmpty() || !entry->GetPass().isEmpty())
        entry->SetTemplate(QStringLiteral("<USER><TAB><PASS><ENTER>"));
    // The view takes ownership of the entry here, and entry is empty afterwards.
    view->DoCreateNewEntry(target, std::move(entry));
}

// Changes an existing entry in place. The order is fixed: find the entry, run the item check,
// which may prompt, find it again, and only then write. The pointers from before the check are not
// used after it.
void TAddonCommands::UpdateEntryCommand()
{
    if (!Options().AddonSuggest) Forbidden();
    IDatabaseView* view = TargetView();
    if (!view) NotFound();
    QString uuid;
    TInfo2Item* entry = NamedEntry(view->Database(), uuid);
    const QString dbFp = view->DatabaseFingerprint();
    if (!AddonItemPolicyAllows(view->Database(), entry, arModify, false)) Forbidden();
    // The check may have asked for a second password: the database may be gone meanwhile.
    view = Usable(Main.FindFrameByFingerprint(dbFp));
    entry = view ? view->Database()->FindItem(uuid) : nullptr;
    if (!entry) NotFound();
    SetLogInFromRequest(entry);
    bool has = false;
    if (const QString url = Str("url", &has); has) entry->SetURL(url);
    SetDetailsFromRequest(entry);
    // The setters above only change the object in memory; this call hands the changed entry to the
    // view as an update.
    view->DoUpdateEntry(entry);
}

// Adds the site's pattern to the list of ignored sites. For a server database the list is in the
// application's settings, for other databases it is in the database itself, which therefore has to
// be marked as modified, but only if the pattern was new.
void TAddonCommands::IgnoreURLCommand()
{
    IDatabaseView* view = TargetView();
    if (!view) NotFound();
    bool given = false;
    const QString url = Str("url", &given);
    if (!given) BadRequest(fl::WinErrorBadCommand);
    const QString pattern = IgnorePattern(url);
    if (IsServer(view)) {
        if (AppSettings) AddPatternOnce(AppSettings->SitesToIgnoreStatic, pattern);
    } else if (AddPatternOnce(view->Database()->SitesToIgnore, pattern)) {
        view->SetModified(true);
    }
}

// ---- Web forms and captured log-ins ----

namespace {

// Maps the type of a page element to a field type without regard to case; everything but email and
// password, an empty type included, becomes text.
TFieldType FieldTypeOf(const QString& elemType)
{
    if (elemType.compare(QLatin1String("email"), Qt::CaseInsensitive) == 0) return ftEmail;
    if (elemType.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0) return ftPassword;
    return ftText;
}

} // namespace

// Tells whether any open database already holds this log-in. The address has to match and the
// password has to be equal; the user name is compared without case, and an empty one matches every
// user. Trace: stored "ann" with "old1" and submitted "Ann" with "old1" is known, while "Ann" with
// "new2" is not.
bool TAddonCommands::SimilarEntryExists(TfrmMain& main, const TInfo2Item* newEntry)
{
    const QString url = newEntry->GetURL();
    const QString login = newEntry->GetLogin();
    const QString pass = newEntry->GetPass();
    bool found = false;
    for (IDatabaseView* v : OpenViews(main)) {
        TAddonUrlMatcher matcher(url, v);
        WalkPreOrder(v->Database()->Passwords(), [&](TInfo2Item* e) {
            // Passwords compare exactly: a password that differs only in case is a new password.
            if (!found && matcher.IsURLMatches(e) &&
                (login.isEmpty() || e->GetLogin().compare(login, Qt::CaseInsensitive) == 0) && e->GetPass() == pass)
                found = true;
        });
        // After a hit the guard in the lambda keeps later entries from the matcher, so the walk no
        // longer counts as complete.
        if (!found) matcher.WalkComplete();
    }
    return found;
}

// Looks for the entry whose password the submitted one may replace, the active database first. The
// result and the fingerprints answer different questions: the fingerprints are filled as soon as
// such an entry exists, while true is returned only if its password should change. The caller
// needs both, because it may refresh element ids without touching the password.
bool TAddonCommands::MustUpdateExistingEntry(TfrmMain& main, const TInfo2Item* newEntry, QString& databaseFingerprint,
                                             QString& entryFingerprint)
{
    databaseFingerprint.clear();
    entryFingerprint.clear();
    const QString url = newEntry->GetURL();
    const QString login = newEntry->GetLogin();
    for (IDatabaseView* v : OpenViews(main, ActiveView())) {
        TInfo2Item* candidate = nullptr;
        TAddonUrlMatcher matcher(url, v);
        WalkPreOrder(v->Database()->Passwords(), [&](TInfo2Item* e) {
            // Only entries the user may both read and modify are candidates, since the match leads
            // to an update. The address test comes before the others so that the matcher meets
            // each entry up to the first hit.
            if (!candidate && matcher.SameURL(e) && IsReadable(e) && e->CanModify() &&
                e->GetLogin().compare(login, Qt::CaseInsensitive) == 0)
                candidate = e;
        });
        if (!candidate) matcher.WalkComplete();
        if (!candidate) continue;
        databaseFingerprint = v->DatabaseFingerprint();
        entryFingerprint = candidate->FingerPrint();
        const QString stored = candidate->GetPass();
        // The first database with a candidate decides and later ones are not searched. An empty
        // stored password gives false, so the user is not asked to replace it.
        return !stored.isEmpty() && stored != newEntry->GetPass();
    }
    return false;
}

// Handles a submitted log-in form: it builds an entry from the request, compares it with what is
// stored, and then does one of three things. A known log-in ends quietly, a changed password is
// offered as an update, and anything else is offered as a new entry. The reply gets a "uuid" when
// an existing entry was matched or a new one was handed to the view.
void TAddonCommands::FormSubmitCommand()
{
    // A second submit within a second is dropped.
    if (!Options().AddonSuggest) Forbidden();
    const uint32_t now = AddonFillNow();
    if (Main.FLastSubmitSet && now - Main.FLastSubmitTick < 1000) throw EAbort();
    // Set before any prompt, so a repeat that arrives while the user is still being asked falls
    // under the same one-second rule. StoreAddonWebForm reads and writes the same tick.
    Main.FLastSubmitTick = now;
    Main.FLastSubmitSet = true;
    auto entry = std::make_unique<TInfo2Item>();
    entry->SetInfoClass(icPassword);
    entry->SetFingerPrint(NewFingerPrint());
    SetLogInFromRequest(entry.get());
    // The address without its query; its domain names an entry the form left unnamed.
    bool urlGiven = false;
    const QString url = Str("url", &urlGiven);
    if (urlGiven) {
        if (url.trimmed().isEmpty()) BadRequest();
        if (IDatabaseView* active = Usable(ActiveView()); active && active->IsIgnoredURL(url))
            throw EFLBadRequest(QStringLiteral("Ignored URL"));
        entry->SetURL(StripURLQuery(url));
        entry->AddURL(MakeDomainWildcard(url));
        // Runs after SetLogInFromRequest, so a displayName from the request wins and the domain is
        // only the fallback.
        if (entry->ID().isEmpty()) entry->SetID(GetBaseDomain(url));
    }
    // The form's fields keep the type of their page element.
    bool has = false;
    if (const QString title = Str("title", &has); has) entry->SetWndTitle(title);
    if (const TJsonNode* fields = R.Find(QStringLiteral("fields")); fields && fields->GetKind() == TJsonNode::jkArray) {
        SetFieldsFromArray(entry.get(), *fields);
        for (int i = 0; i < fields->Count() && i < entry->Fields().Count(); ++i)
            if (const TJsonNode* t = fields->At(i).Find(QStringLiteral("elemType")); t && t->IsString())
                entry->Fields()[i]->SetType_(FieldTypeOf(t->AsString()));
    }
    // A log-in stored already is not offered again; a new password of a known log-in is offered
    // as an update of that entry.
    if (!entry->GetLogin().isEmpty() || !entry->GetPass().isEmpty()) {
        if (SimilarEntryExists(Main, entry.get())) return;
        QString dbFp, entryFp;
        bool update = MustUpdateExistingEntry(Main, entry.get(), dbFp, entryFp);
        if (!entryFp.isEmpty()) {
            IDatabaseView* view = Usable(Main.FindFrameByFingerprint(dbFp));
            TInfo2Item* candidate = view->Database()->FindItem(entryFp);
            // The ids of the page's elements can change while the log-in stays the same, so they
            // are compared apart from the password.
            const bool idsChanged = candidate->LoginId() != entry->LoginId() || candidate->PassId() != entry->PassId();
            // From here on update holds the user's answer. A refusal keeps the old password, but
            // changed ids are still stored below, and the reply names the entry either way.
            if (update) update = WebCredentialPrompts().AskUpdatePassword(&Main, candidate, entry.get());
            // The prompt was modal: the database may be closed or locked by now.
            view = Usable(Main.FindFrameByFingerprint(dbFp));
            candidate = view ? view->Database()->FindItem(entryFp) : nullptr;
            if (!candidate) NotFound();
            if (update) candidate->SetPass(entry->GetPass());
            if (update || idsChanged) {
                // An id that the form did not send must not erase a stored one, so only non-empty
                // ids are copied.
                if (!entry->LoginId().isEmpty()) candidate->SetLoginId(entry->LoginId());
                if (!entry->PassId().isEmpty()) candidate->SetPassId(entry->PassId());
                view->DoUpdateEntry(candidate);
            }
            R.Set(QStringLiteral("uuid"), TJsonNode(entryFp));
            return;
        }
    }
    // A new log-in: the user picks database and folder, or asks never to store for the site.
    QString dbFp, folderFp;
    const int result = WebCredentialPrompts().AskAddEntry(nullptr, entry.get(), dbFp, folderFp);
    IDatabaseView* view = Usable(Main.FindFrameByFingerprint(dbFp));
    // Result 7 means that the site is not to be stored. The address goes to the list of the chosen
    // database, or of the active one if none was chosen. EAbort ends the request in any case, also
    // when the list did not change.
    if (result == 7) {
        if (IDatabaseView* target = view ? view : Usable(ActiveView())) {
            if (IsServer(target)) {
                if (AppSettings) AddPatternOnce(AppSettings->SitesToIgnoreStatic, url);
            } else if (AddPatternOnce(target->Database()->SitesToIgnore, url)) {
                target->SetModified(true);
            }
        }
        throw EAbort();
    }
    // Only result 1 stores the entry; every other answer ends without a change.
    if (result != 1) throw EAbort();
    if (!view) NotFound();
    TPassFile* db = view->Database();
    TInfo2Items* folder = &db->Passwords();
    // An empty folder fingerprint stands for the top level. A folder that has gone while the
    // prompt was open is an error and not a reason to store somewhere else.
    if (!folderFp.isEmpty()) {
        TInfo2Item* f = db->FindItem(folderFp);
        if (!f || !f->IsGroup()) NotFound();
        folder = &f->SubItems();
    }
    // The chosen folder and the database's policy must take a new entry.
    view->CanCreateNewEntry(folder, false);
    if (!AddonPolicyAllows(db, arAddonSuggest)) Forbidden();
    // The site's icon, unless the server database is offline.
    if (!(IsServer(view) && view->CurrentFile().Offline))
        if (auto* editing = dynamic_cast<IEntryEditingView*>(view))
            if (EntryFileRoutines().AssignWebsiteIcon(editing, entry.get()) >= 0) view->LoadImageLists();
    // A refused entry is freed by the view.
    const QString fp = entry->FingerPrint();
    // fp is read beforehand because the move leaves entry empty.
    view->DoCreateNewEntry(folder, std::move(entry));
    R.Set(QStringLiteral("uuid"), TJsonNode(fp));
}

// Keeps the whole request as text in the main window and only posts a message, so the command
// returns without waiting for the user. Only one form can wait at a time: a new one wipes and
// replaces the one before it.
void TAddonCommands::PostWebFormCommand()
{
    if (!Usable(ActiveView()) || !Options().AddonSuggest) return;
    // While a modal dialog is open the form is not kept; the user gets a notification instead. The
    // probe, if one is set, receives the text in place of the desktop.
    if (ModalDialogCount() <= 0) {
        WipeText(Main.FAddonJSON);
        Main.FAddonJSON = QString::fromUtf8(R.ToJson());
        fl::PostPrivateMessage(&Main, WM_STORE_ADDON_WEBFORM);
    } else {
        const QString text = Main.Texts().Tx(QStringLiteral("IDS_253"));
        if (TfrmMain::PipeNotificationProbe()) TfrmMain::PipeNotificationProbe()(text);
        else if (dmStorage) dmStorage->ShowDesktopNotification(text);
    }
}

// Takes the form kept by PostWebFormCommand and offers it to the active database. Once the form
// has been read, it is wiped at the end whether or not it was stored, so a declined or ignored
// form does not come up again.
void TAddonCommands::StoreAddonWebForm(TfrmMain& main)
{
    TModalDialogGuard modal;
    // The pending form stays when the database does not take it.
    IDatabaseView* view = Usable(ActiveView());
    if (!view) return;
    TPassFile* db = view->Database();
    // InfoClasses is a bit mask with one bit for each entry class; the database must accept
    // log-ins, which is bit icPassword.
    if (!AddonPolicyAllows(db, arAddonSuggest) || !(db->InfoClasses & (1u << icPassword))) return;
    // An unreadable form is dropped.
    TJsonNode form;
    try {
        form = TJsonNode::Parse(main.FAddonJSON.toUtf8());
    } catch (const EJSONException&) {
        WipeText(main.FAddonJSON);
        return;
    }
    const TJsonNode* u = form.Find(QStringLiteral("url"));
    const QString url = u && u->IsString() ? u->AsString() : QString();
    const uint32_t now = AddonFillNow();
    // A repeat is dropped only if address and time both fit: with the last form handled at tick
    // 8000, the same address is skipped at 9999 and offered at 10000, while another address is
    // offered at once.
    if (!url.trimmed().isEmpty() && !IsSiteIgnored(url) &&
        (url != main.FLastSubmitURL || !main.FLastSubmitSet || now - main.FLastSubmitTick >= 2000)) {
        // A new log-in named after the page's domain.
        auto entry = std::make_unique<TInfo2Item>();
        entry->SetInfoClass(icPassword);
        entry->SetFingerPrint(NewFingerPrint());
        entry->SetCDate(fl::Now());
        entry->SetID(GetBaseDomain(url));
        entry->SetURL(StripURLQuery(url));
        entry->AddURL(MakeDomainWildcard(url));
        if (const TJsonNode* t = form.Find(QStringLiteral("title")); t && t->IsString())
            entry->SetWndTitle(t->AsString().left(255));
        SetEntryAuthorAndDate(db, *entry);
        if (const TJsonNode* x = form.Find(QStringLiteral("xml")); x && x->IsString()) entry->LoadFromWebForm(x->AsString());
        // The view asks and stores; what it does not keep is freed here.
        try {
            // Exceptions are swallowed on purpose here: the lines below have to run in any case,
            // or the form with its password would stay in the main window.
            view->AddNewBrowserPassword(url, entry);
        } catch (...) {
        }
    }
    // The form is handled: the same address within 2 s is not offered again.
    main.FLastSubmitTick = AddonFillNow();
    // The tick above is read anew instead of using now. If the user took 30 s to answer, the 2 s
    // counted from now would be long over and a repeat of the same form would prompt again.
    main.FLastSubmitSet = true;
    main.FLastSubmitURL = url;
    form.WipeStrings();
    WipeText(main.FAddonJSON);
}

// Lets the user generate a password, copies it to the clipboard and, if a form is waiting in
// FAddonJSON, sends that form back with the password filled in. Cancelling the dialog changes
// nothing.
void TAddonCommands::GenPasswordCommand()
{
    QString password;
    if (ExecuteRandPass(nullptr, password)) {
        CopyFieldToClipboard(nullptr, 0, password);
        if (!Main.FAddonJSON.isEmpty()) {
            try {
                // Works on a parsed copy, so the waiting form itself does not get the new
                // password. A form that cannot be parsed is skipped without an error, as the
                // password is already on the clipboard. The copy and the bytes sent are both
                // overwritten after use.
                TJsonNode form = TJsonNode::Parse(Main.FAddonJSON.toUtf8());
                form.Set(QStringLiteral("pass"), TJsonNode(password));
                QByteArray bytes = form.ToJson();
                form.WipeStrings();
                // To the host of this request, even when another request was served meanwhile.
                Main.SendPipeReply(Main.FActivePipe, bytes);
                OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
            } catch (const EJSONException&) {
            }
        }
    }
    WipeText(password);
}

void TAddonCommands::EditEntryCommand()
{
    // Refused while another modal dialog is open, because the editor would be stacked on top of
    // it.
    if (ModalDialogCount() > 0) throw EFLInternal(Msg(fl::WinErrorNotReady));
    IDatabaseView* view = TargetView();
    if (!view) NotFound();
    QString uuid;
    TInfo2Item* entry = NamedEntry(view->Database(), uuid);
    const QString dbFp = view->DatabaseFingerprint();
    if (!AddonItemPolicyAllows(view->Database(), entry, arRead, false)) Forbidden();
    auto* editing = dynamic_cast<IEntryEditingView*>(view);
    // Every database view of the client edits entries.
    if (!editing) throw std::logic_error("the database view cannot edit entries");
    // A second check that can prompt, after the item policy. It still uses the pointers from
    // before, so the new lookup comes after both checks and ahead of the editor.
    if (dmStorage) dmStorage->CheckConditionalAccess(nullptr, editing, entry);
    // Each prompt above may have let the database go: look up both again.
    view = Usable(Main.FindFrameByFingerprint(dbFp));
    entry = view ? view->Database()->FindItem(uuid) : nullptr;
    editing = view ? dynamic_cast<IEntryEditingView*>(view) : nullptr;
    if (!entry || !editing) NotFound();
    // The editor is modal as well, so the view is fetched once more after it. If the database has
    // gone by then, there is nothing left to refresh or mark as modified.
    if (EditEntry(nullptr, editing, entry)) {
        view = Usable(Main.FindFrameByFingerprint(dbFp));
        if (!view) return;
        if (TInfo2Item* e = view->Database()->FindItem(uuid); e && e->CanModify()) view->RefreshCurrentView();
        view->SetModified(true);
    }
}

// ---- Passkeys ----

namespace {

// Drops the key of a finished or failed ceremony at once.
struct TPasskeyCeremony {
    TFLPasskeyClient Client;
    // As a destructor this also runs when a handler throws, so each way out of the ceremony clears
    // the keys without a call of its own.
    ~TPasskeyCeremony() { Client.ClearKeys(); }
};

} // namespace

// Creates a passkey for a page. The order matters: check the rights, make the key pair and the
// reply, ask the user for a place, save, and only then put the credential into R. A refusal or an
// exception on the way therefore leaves the page without a credential.
void TAddonCommands::WebAuthnCreateCommand()
{
    IDatabaseView* view = TargetView();
    if (!view) NotFound();
    TPassFile* db = view->Database();
    if (!db->CanAddonSuggest || !AddonPolicyAllows(db, arAddonSuggest))
        throw EFLNotAllowed(QStringLiteral("NotAllowedError"));
    // The options are not echoed.
    const TJsonNode* found = R.Find(QStringLiteral("publicKey"));
    if (!found || found->GetKind() != TJsonNode::jkObject) BadRequest();
    // Has to be a copy: found points into R, and the Remove on the next line destroys what it
    // points to.
    const TJsonNode options = *found;
    R.Remove(QStringLiteral("publicKey"));
    // Each request its own client: a request arriving during another one's prompt must not
    // replace that one's key.
    TPasskeyCeremony ceremony;
    TFLPasskeyClient& client = ceremony.Client;
    bool given = false;
    const QString url = Str("url", &given);
    client.SetOrigin(given ? StripURLParams(url) : QString());
    // The credential and the page's reply are made before the user chooses where to keep it.
    if (!client.LoadCredentialCreationOptions(&options)) throw EFLBadRequest(client.LastError());
    if (!client.GenerateCredential()) throw EFLInternal(client.LastError());
    std::optional<TJsonNode> response = client.CreateRegistrationResponseJSON();
    if (!response) throw EFLInternal(client.LastError());
    // The user chooses database, folder and name.
    QString dbFp = view->DatabaseFingerprint();
    TInfo2Items* current = view->CurrentFolder();
    QString folderFp = current && current->Owner() ? current->Owner()->FingerPrint() : QString();
    QString description;
    const int result = WebCredentialPrompts().AskAddPasskey(nullptr, client, dbFp, folderFp, description);
    // Each answer of the prompt becomes an error name for the page: 3 gives NotSupportedError, 4
    // NotAllowedError, and anything else but 1 AbortError.
    if (result == 3) throw EFLNotAcceptable(QStringLiteral("NotSupportedError"));
    if (result == 4) throw EFLNotAllowed(QStringLiteral("NotAllowedError"));
    if (result != 1) throw EFLInternal(QStringLiteral("AbortError"));
    // Looked up again: the database may have closed while the prompt was open.
    IDatabaseView* chosen = Usable(Main.FindFrameByFingerprint(dbFp));
    TInfo2Items* target = chosen ? &chosen->Database()->Passwords() : nullptr;
    if (chosen && !folderFp.isEmpty()) {
        TInfo2Item* folder = chosen->Database()->FindItem(folderFp);
        // A chosen folder that no longer exists gives a null target instead of the top level, so
        // the passkey is not quietly filed in another place.
        target = folder && folder->IsGroup() ? &folder->SubItems() : nullptr;
    }
    SavePasskey(Main, client, chosen, target, description);
    R.Set(QStringLiteral("credential"), std::move(*response));
}

// Signs a page's request with a stored passkey. The client is loaded with the options first,
// because FindPasskeys searches by them; then the user picks an entry, its key is loaded, and the
// signed reply is put into R.
void TAddonCommands::WebAuthnGetCommand()
{
    // The options are not echoed.
    const TJsonNode* found = R.Find(QStringLiteral("publicKey"));
    if (!found || found->GetKind() != TJsonNode::jkObject || found->Count() == 0)
        throw EFLBadRequest(QStringLiteral("DataError"));
    // Copied before the removal, since found points into R. An empty object has already been
    // refused as DataError above.
    const TJsonNode options = *found;
    R.Remove(QStringLiteral("publicKey"));
    // The origin is the page's address without its parameters.
    bool given = false;
    const QString url = Str("url", &given);
    if (!given) BadRequest();
    TPasskeyCeremony ceremony;
    TFLPasskeyClient& client = ceremony.Client;
    client.SetOrigin(StripURLParams(url));
    if (!client.LoadAssertionOptions(&options)) throw EFLBadRequest(client.LastError());
    const std::vector<TPasskeyChoice> entries = FindPasskeys(Main, client);
    if (entries.empty()) throw EFLNotFound(QStringLiteral("NotFoundError"));
    int chosen = 0;
    const int result = WebCredentialPrompts().AskSelectPasskey(nullptr, client, entries, chosen);
    if (result == 4) throw EFLNotAllowed(QStringLiteral("NotAllowedError"));
    // The index comes from the prompt and is checked against the list before use: with three
    // entries, 0 to 2 are valid and 3 ends as AbortError.
    if (result != 1 || chosen < 0 || chosen >= int(entries.size())) throw EFLInternal(QStringLiteral("AbortError"));
    // The chosen entry's key goes into the client; its raised counter is stored before it signs.
    UpdatePasskey(Main, client, entries[size_t(chosen)]);
    if (!client.GenerateAssertion()) throw EFLInternal(client.LastError());
    std::optional<TJsonNode> response = client.CreateAuthenticationResponseJSON();
    if (!response) throw EFLOperationError(client.LastError());
    R.Set(QStringLiteral("credential"), std::move(*response));
}
