#include "shell/addon/flAddonCommands.h"

#include "model/flAccessRights.h"
#include "model/flDictionary.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "model/flSearchEntry.h"
#include "passkeys/flJson.h"
#include "platform/flWinErrors.h"
#include "services/_langman.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesLaunch.h"
#include "shell/flLastAddonFill.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"

#include <QFileInfo>
#include <QTabWidget>
#include <algorithm>
#include <functional>

namespace {

QString Msg(uint32_t code) { return fl::WinErrorText(code); }

[[noreturn]] void Forbidden() { throw EFLForbidden(Msg(fl::WinErrorAccessDenied)); }
[[noreturn]] void NotFound() { throw EFLNotFound(Msg(fl::WinErrorPathNotFound)); }
[[noreturn]] void BadRequest(uint32_t code = fl::WinErrorInvalidData) { throw EFLBadRequest(Msg(code)); }

QString FileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

// Entries first at their place, folders walked where they stand.
void WalkPreOrder(const TInfo2Items& items, const std::function<void(TInfo2Item*)>& visit)
{
    for (const auto& item : items) {
        if (item->IsGroup()) WalkPreOrder(item->SubItems(), visit);
        else visit(item.get());
    }
}

bool IsReadable(const TInfo2Item* item) { return item->CanRead(true); }

bool HiddenAsExpired(const TInfo2Item* item) { return Options().HideExpiredSearch && item->Expired(); }

bool IsServer(IDatabaseView* view) { return view->Location() == flFRDServer; }

int CanFill(TPassFile* db) { return Options().AddonFill && db->CanAddonFill ? 1 : 0; }
int CanSuggest(TPassFile* db) { return Options().AddonSuggest && db->CanAddonSuggest ? 1 : 0; }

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

bool AddPatternOnce(QStringList& list, const QString& pattern)
{
    for (const QString& p : list)
        if (p.compare(pattern, Qt::CaseInsensitive) == 0) return false;
    list << pattern;
    return true;
}

} // namespace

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

IDatabaseView* TAddonCommands::Usable(IDatabaseView* view)
{
    return view && view->IsLoaded() && !view->IsLocked() && view->Database() ? view : nullptr;
}

IDatabaseView* TAddonCommands::TargetView() const
{
    bool given = false;
    const QString db = Str("db", &given);
    // A database that is named but not open is not replaced by another one.
    if (given && !db.isEmpty()) return Usable(Main.FindFrameByFingerprint(db));
    return Usable(ActiveView());
}

std::vector<IDatabaseView*> TAddonCommands::OpenViews() const
{
    std::vector<IDatabaseView*> views;
    for (int i = 1; i < Main.PageControl()->count(); ++i)
        if (IDatabaseView* v = Usable(Main.ViewOfTab(i))) views.push_back(v);
    return views;
}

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
    static const std::pair<const char*, Handler> table[] = {
        {"queryURL", &TAddonCommands::QueryURLCommand},
        {"checkState", &TAddonCommands::CheckStateCommand},
        {"postWebForm", &TAddonCommands::NotAvailableCommand},
        {"loadWebForm", &TAddonCommands::LoadWebFormCommand},
        {"searchEntries", &TAddonCommands::SearchEntriesCommand},
        {"genPassword", &TAddonCommands::NotAvailableCommand},
        {"getStatus", &TAddonCommands::GetStatusCommand},
        {"editEntry", &TAddonCommands::NotAvailableCommand},
        {"isIgnoredURL", &TAddonCommands::IsIgnoredURLCommand},
        {"getDatabases", &TAddonCommands::GetDatabasesCommand},
        {"getFolders", &TAddonCommands::GetFoldersCommand},
        {"getMatchingEntries", &TAddonCommands::GetMatchingEntriesCommand},
        {"getEntry", &TAddonCommands::GetEntryCommand},
        {"updateEntry", &TAddonCommands::UpdateEntryCommand},
        {"createEntry", &TAddonCommands::CreateEntryCommand},
        {"ignoreURL", &TAddonCommands::IgnoreURLCommand},
        {"webauthn.create", &TAddonCommands::NotAvailableCommand},
        {"webauthn.get", &TAddonCommands::NotAvailableCommand},
        {"formSubmit", &TAddonCommands::NotAvailableCommand},
        {"isPwned", &TAddonCommands::IsPwnedCommand},
    };
    for (const auto& [command, handler] : table)
        if (name.compare(QLatin1String(command), Qt::CaseInsensitive) == 0) {
            (this->*handler)();
            return;
        }
    throw EFLNotImplemented(Msg(fl::WinErrorInvalidFunction));
}

void TAddonCommands::NotAvailableCommand()
{
    throw EFLNotImplemented(QStringLiteral("Not available yet."));
}

void TAddonCommands::CheckStateCommand()
{
    IDatabaseView* view = ActiveView();
    QString state = QStringLiteral("running");
    QString dbName;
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
    R.Set(QStringLiteral("dialogTimeout"), TJsonNode(qint64(Options().AutoClosePasswordSelect) * 1000));
}

void TAddonCommands::GetStatusCommand()
{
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
    TInfo2Items* current = view->CurrentFolder();
    R.Set(QStringLiteral("selected"),
          TJsonNode(current && current->Owner() ? current->Owner()->FingerPrint() : QString()));
    R.Set(QStringLiteral("folders"), FolderTree(db->Passwords()));
}

void TAddonCommands::QueryURLCommand()
{
    IDatabaseView* view = Usable(ActiveView());
    bool given = false;
    const QString url = Str("url", &given);
    if (!view || !given || !Options().AddonFill) return;
    TPassFile* db = view->Database();
    if (!AddonPolicyAllows(db, arAddonFill)) return;
    if (url.trimmed().isEmpty() || IsSiteIgnored(url)) return;
    // 1.
    std::vector<TInfo2Item*> found;
    WalkPreOrder(db->Passwords(), [&](TInfo2Item* e) {
        if (!e->DoNotAddon() && e->IsURLMatches(url) && IsReadable(e) && !HiddenAsExpired(e)) found.push_back(e);
    });
    // 2. An entry opened from the client within 10 s wins; else the last exact match.
    TInfo2Item* last = LastBrowserEntry();
    const bool recent = last && AddonFillNow() - LaunchMemory().Tick < 10000;
    TInfo2Item* best = nullptr;
    for (TInfo2Item* e : found) {
        if (recent) {
            if (e == last) best = e;
        } else if (SameURL(e->GetURL(), url)) {
            best = e;
        }
    }
    // 3. and 4.
    R.Set(QStringLiteral("matches"), TJsonNode(QString::number(found.size())));
    if (found.empty()) return;
    if (found.size() > 1 && best && best != found.front()) std::iter_swap(found.begin(), std::find(found.begin(), found.end(), best));
    // 5.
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

void TAddonCommands::GetMatchingEntriesCommand()
{
    // 1.
    if (!Options().AddonFill) Forbidden();
    // 2.
    const QString url = Str("url");
    const QString term = Str("term");
    std::unique_ptr<TSearchEntryEngine> engine;
    if (!term.isEmpty()) engine = std::make_unique<TSearchEntryEngine>(term);
    else if (url.isEmpty()) BadRequest();
    // 3.
    std::vector<IDatabaseView*> views;
    bool given = false;
    const QString dbId = Str("db", &given);
    if (given) {
        IDatabaseView* view = Usable(Main.FindFrameByFingerprint(dbId));
        if (!view) NotFound();
        if (view->IsIgnoredURL(url)) throw EFLNotFound(QStringLiteral("Ignored URL"));
        views.push_back(view);
    } else {
        for (IDatabaseView* v : OpenViews())
            if (!v->IsIgnoredURL(url)) views.push_back(v);
    }
    // 4.
    std::vector<std::pair<TInfo2Item*, IDatabaseView*>> found;
    const auto matches = [&](const TInfo2Item* item) { return engine ? engine->IsMatch(item) : item->IsURLMatches(url); };
    std::function<void(const TInfo2Items&, IDatabaseView*)> walk = [&](const TInfo2Items& items, IDatabaseView* v) {
        for (const auto& item : items) {
            if (item->IsGroup() && found.size() < 100) walk(item->SubItems(), v);
            if (item->DoNotAddon() || !IsReadable(item.get()) || HiddenAsExpired(item.get())) continue;
            const TInfoClass kind = item->InfoClass();
            if (kind != icPassword && kind != icCustom && kind != icPasskey) continue;
            if (matches(item.get())) found.emplace_back(item.get(), v);
        }
    };
    for (IDatabaseView* v : views) walk(v->Database()->Passwords(), v);
    // 5.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.first->GetLogin().toLower(), b.first->GetLogin().toLower()) < 0;
    });
    // 6.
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
        const int img = item->IsGroup() ? 3 : (!item->ImageCustom() && item->ImageIndex() >= 0 ? item->ImageIndex()
                                                                                         : InfoClassToImageIndex(item->InfoClass()));
        o.Add(QStringLiteral("img"), TJsonNode(img));
        list.Append(std::move(o));
    }
    R.Set(QStringLiteral("list"), std::move(list));
}

void TAddonCommands::GetEntryCommand()
{
    // 1.
    if (!Options().AddonFill) Forbidden();
    IDatabaseView* view = TargetView();
    if (!view) NotFound();
    TPassFile* db = view->Database();
    if (!AddonPolicyAllows(db, arAddonFill)) Forbidden();
    bool given = false;
    const QString uuid = Str("uuid", &given);
    if (!given) BadRequest();
    TInfo2Item* entry = db->FindItem(uuid);
    if (!entry) NotFound();
    if (!entry->IsSecondKeyAvailable()) Forbidden();
    if (!AddonItemPolicyAllows(db, entry, arRead)) Forbidden();
    // 2.
    R.Set(QStringLiteral("displayName"), TJsonNode(entry->ID()));
    R.Set(QStringLiteral("login"), TJsonNode(entry->GetLogin()));
    R.Set(QStringLiteral("loginId"), TJsonNode(entry->LoginId()));
    R.Set(QStringLiteral("pass"), TJsonNode(entry->GetPass()));
    R.Set(QStringLiteral("passId"), TJsonNode(entry->PassId()));
    R.Set(QStringLiteral("url"), TJsonNode(entry->GetURL()));
    R.Set(QStringLiteral("comment"), TJsonNode(entry->GetComment()));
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
    if (!Usable(ActiveView()) || !given) return;
    R.Set(QStringLiteral("result"), TJsonNode(IsSiteIgnored(url) ? 1 : 0));
}

void TAddonCommands::IsPwnedCommand()
{
    bool given = false;
    QString pass = Str("pass", &given);
    if (!given) BadRequest();
    if (TJsonNode* n = R.FindMutable(QStringLiteral("pass"))) n->WipeStrings();
    R.Remove(QStringLiteral("pass"));
    const int count = IsPasswordBreached(pass);
    pass.detach();
    std::fill(pass.begin(), pass.end(), QChar(0));
    R.Set(QStringLiteral("breaches"), TJsonNode(count));
}

void TAddonCommands::LoadWebFormCommand()
{
    IDatabaseView* view = Usable(ActiveView());
    bool given = false;
    const QString url = Str("url", &given);
    if (!view || !given || !Options().AddonFill) return;
    TPassFile* db = view->Database();
    // 1. and 2.
    Main.FAddonURL = url;
    if (url.trimmed().isEmpty() || IsSiteIgnored(url)) throw EAbort();
    const uint32_t now = AddonFillNow();
    if (Main.FLastLoadSet && url == Main.FLastLoadURL && now - Main.FLastLoadTick < 1000) throw EAbort();
    // 3.
    bool named = false;
    bool uuidGiven = false;
    const QString uuid = Str("uuid", &uuidGiven);
    if (uuidGiven) {
        TInfo2Item* item = db->FindItem(uuid);
        TLaunchMemory& m = LaunchMemory();
        m.EntryFingerPrint = item ? item->FingerPrint() : QString();
        m.DatabaseFingerPrint = item ? view->DatabaseFingerprint() : QString();
        m.Tick = now;
        named = true;
    }
    // 4. and 5.
    std::vector<TInfo2Item*> candidates;
    TInfo2Item* last = LastBrowserEntry();
    if (last && last->PassFile() == db &&
        (named || (!last->DoNotAddon() && last->IsURLMatches(Main.FAddonURL) && IsReadable(last) &&
                   now - LaunchMemory().Tick < 20000))) {
        candidates.push_back(last);
    } else {
        WalkPreOrder(db->Passwords(), [&](TInfo2Item* e) {
            if (!e->DoNotAddon() && e->IsURLMatches(Main.FAddonURL) && IsReadable(e) && !HiddenAsExpired(e))
                candidates.push_back(e);
        });
    }
    // 6. and 7.
    if (candidates.size() != 1) return;
    TInfo2Item* entry = candidates.front();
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
        FillWebFormFields(*entry, xml);
        R.Set(QStringLiteral("xml"), TJsonNode(EscapeBackslashes(xml).trimmed()));
        xml.detach();
        std::fill(xml.begin(), xml.end(), QChar(0));
    }
    R.Set(QStringLiteral("uuid"), TJsonNode(entry->FingerPrint()));
    R.Set(QStringLiteral("url"), TJsonNode(entry->GetURL()));
    if (!entry->Secret().isEmpty()) R.Set(QStringLiteral("totp"), TJsonNode(entry->GetOTP()));
    SetLastAddonFillEntry(entry);
    Main.FLastLoadTick = now;
    Main.FLastLoadURL = Main.FAddonURL;
    Main.FLastLoadSet = true;
}

void TAddonCommands::CreateEntryCommand()
{
    // 1.
    if (!Options().AddonSuggest) Forbidden();
    IDatabaseView* view = TargetView();
    if (!view) NotFound();
    TPassFile* db = view->Database();
    if (!AddonPolicyAllows(db, arAddonSuggest)) Forbidden();
    // 2.
    TInfo2Items* target = &db->Passwords();
    bool parentGiven = false;
    const QString parent = Str("parent", &parentGiven);
    if (parentGiven) {
        TInfo2Item* folder = db->FindItem(parent);
        if (!folder || !folder->IsGroup()) NotFound();
        target = &folder->SubItems();
    }
    view->CanCreateNewEntry(target, true);
    // 3.
    auto entry = std::make_unique<TInfo2Item>();
    entry->SetInfoClass(icPassword);
    entry->SetFingerPrint(NewFingerPrint());
    bool has = false;
    QString v = Str("displayName", &has);
    if (has) entry->SetID(v);
    if (v = Str("login", &has); has) entry->SetLogin(v);
    if (v = Str("loginId", &has); has) entry->SetLoginId(v);
    if (v = Str("pass", &has); has) entry->SetPass(v);
    if (v = Str("passId", &has); has) entry->SetPassId(v);
    if (v = Str("url", &has); has) {
        entry->SetURL(StripURLQuery(v));
        entry->AddURL(MakeDomainWildcard(v));
    }
    if (v = Str("title", &has); has) entry->SetWndTitle(v);
    if (v = Str("comment", &has); has) entry->SetComment(v);
    if (const TJsonNode* urls = R.Find(QStringLiteral("aUrls")); urls && urls->GetKind() == TJsonNode::jkArray) {
        QStringList list;
        for (int i = 0; i < urls->Count(); ++i)
            if (urls->At(i).IsString()) list << urls->At(i).AsString();
        entry->SetURLs(list);
    }
    if (const TJsonNode* fields = R.Find(QStringLiteral("fields")); fields && fields->GetKind() == TJsonNode::jkArray)
        SetFieldsFromArray(entry.get(), *fields);
    // 4. and 5.
    RenewFingerPrints(entry.get());
    SetEntryAuthorAndDate(db, *entry);
    if (!entry->GetLogin().isEmpty() || !entry->GetPass().isEmpty())
        entry->SetParamStr(QStringLiteral("<USER><TAB><PASS><ENTER>"));
    // 6.
    view->DoCreateNewEntry(target, std::move(entry));
}

void TAddonCommands::UpdateEntryCommand()
{
    if (!Options().AddonSuggest) Forbidden();
    IDatabaseView* view = TargetView();
    if (!view) NotFound();
    bool given = false;
    const QString uuid = Str("uuid", &given);
    if (!given) BadRequest();
    TInfo2Item* entry = view->Database()->FindItem(uuid);
    if (!entry) NotFound();
    const QString dbFp = view->DatabaseFingerprint();
    if (!AddonItemPolicyAllows(view->Database(), entry, arModify, false)) Forbidden();
    // The check may have asked for a second password: the database may be gone meanwhile.
    view = Usable(Main.FindFrameByFingerprint(dbFp));
    entry = view ? view->Database()->FindItem(uuid) : nullptr;
    if (!entry) NotFound();
    bool has = false;
    QString v = Str("displayName", &has);
    if (has) entry->SetID(v);
    if (v = Str("login", &has); has) entry->SetLogin(v);
    if (v = Str("loginId", &has); has) entry->SetLoginId(v);
    if (v = Str("pass", &has); has) entry->SetPass(v);
    if (v = Str("passId", &has); has) entry->SetPassId(v);
    if (v = Str("url", &has); has) entry->SetURL(v);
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
    view->DoUpdateEntry(entry);
}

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
