#include "shell/browser/web/flBrowserPageHandler.h"
#include "shell/browser/web/flBrowserChannel.h"
#include "shell/browser/web/flBrowserScript.h"

#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "passkeys/flJson.h"
#include "passkeys/flPasskeyClient.h"
#include "platform/flExceptions.h"
#include "platform/flWait.h"
#include "platform/flWinErrors.h"
#include "services/flBrowserLaunch.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/addon/flAddonCommands.h"
#include "shell/addon/flPasskeyRoutines.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryFileSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"
#include "shell/flWebPromptSeams.h"

#include <stdexcept>
#include <QCryptographicHash>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <cxxabi.h>
#include <openssl/crypto.h>
#include <typeinfo>

namespace {

QString Msg(uint32_t code) { return fl::WinErrorText(code); }

void WipeText(QString& text)
{
    if (text.isEmpty()) return;
    text.detach();
    std::fill(text.begin(), text.end(), QChar(0));
    text.clear();
}

// The class name a page sees: every "EFL" taken out ("EFLNotAllowedError" -> "NotAllowedError",
// "EAbort" stays).
QString ErrorName(const std::exception& e)
{
    const QString web = WebAuthnErrorName(e);
    if (!web.isEmpty()) return web;
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(e).name());
    std::free(demangled);
    name.remove(QStringLiteral("EFL"));
    return name;
}

QString StringMember(const TJsonNode& o, const char* name, bool* present = nullptr)
{
    const TJsonNode* n = o.Find(QString::fromLatin1(name));
    if (present) *present = n && n->IsString();
    return n && n->IsString() ? n->AsString() : QString();
}

// Scheme, host and port as the tab states its origin ("https://example.com",
// "http://127.0.0.1:8080"); empty for an address without a host.
QString OriginOf(const QString& address)
{
    const QUrl u(address, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) return QString();
    QString origin = u.scheme().toLower() + QStringLiteral("://") + u.host(QUrl::FullyEncoded).toLower();
    const int port = u.port(-1);
    const int defaultPort = u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443
                            : u.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80
                                                                                                   : -1;
    if (port != -1 && port != defaultPort) origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

bool Is(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

IDatabaseView* Usable(IDatabaseView* view)
{
    return view && view->IsLoaded() && !view->IsLocked() && view->Database() ? view : nullptr;
}

// The folder of that fingerprint in the view's database (empty: the top level); null when gone.
TInfo2Items* FolderOf(IDatabaseView* view, const QString& folderFp)
{
    if (!view) return nullptr;
    if (folderFp.isEmpty()) return &view->Database()->Passwords();
    TInfo2Item* folder = view->Database()->FindItem(folderFp);
    return folder && folder->IsGroup() ? &folder->SubItems() : nullptr;
}

bool AddPatternOnce(QStringList& list, const QString& pattern)
{
    for (const QString& p : list)
        if (p.compare(pattern, Qt::CaseInsensitive) == 0) return false;
    list << pattern;
    return true;
}

// Drops the key of a finished or failed ceremony at once.
struct TPasskeyCeremony {
    TFLPasskeyClient Client;
    ~TPasskeyCeremony() { Client.ClearKeys(); }
};

TFieldType CustomFieldType(const QString& elemType)
{
    if (Is(elemType, "email")) return ftEmail;
    if (Is(elemType, "password")) return ftPassword;
    return ftText;
}

// A log-in as the declined list keeps it: a digest of the page's origin, the user name (without
// case) and the password, never the password itself.
QByteArray DeclinedKey(const QString& url, const TInfo2Item& entry)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray part = OriginOf(url).toUtf8() + '\0' + entry.GetLogin().toLower().toUtf8() + '\0';
    hash.addData(part);
    QByteArray pass = entry.GetPass().toUtf8();
    hash.addData(pass);
    OPENSSL_cleanse(pass.data(), size_t(pass.size()));
    return hash.result();
}

// A page repeating its passkey call within the window gets the bare echo.
bool RepeatedWithin(bool& seen, uint32_t& lastTick, uint32_t now, uint32_t window)
{
    if (seen && now - lastTick < window) return true;
    lastTick = now;
    seen = true;
    return false;
}

// The options are taken out of the message: they are never echoed.
TJsonNode TakePublicKey(TJsonNode& message)
{
    const TJsonNode* found = message.Find(QStringLiteral("publicKey"));
    if (!found || found->GetKind() == TJsonNode::jkNull) throw EFLDataError(QStringLiteral("publicKey not found"));
    TJsonNode options = *found;
    message.Remove(QStringLiteral("publicKey"));
    return options;
}

} // namespace

std::function<uint32_t()>& TBrowserPageHandler::Clock()
{
    static std::function<uint32_t()> clock;
    return clock;
}

static uint32_t Now()
{
    const auto& clock = TBrowserPageHandler::Clock();
    return clock ? clock() : fl::GetTickCount32();
}

TBrowserPageHandler::TBrowserPageHandler(IBrowserTab& tab) : FTab(tab), FChannel(new TBrowserChannel)
{
    FChannel->SetHandler([this](const QString& text) { return HandleMessage(text); });
}

TBrowserPageHandler::~TBrowserPageHandler()
{
    FAlive.reset();
    QObject::disconnect(FLoadStarted);
    FChannel->SetHandler(nullptr);
    // The page's channel may be delivering a message to it right now.
    FChannel->deleteLater();
    WipeText(FLastUser);
}

void TBrowserPageHandler::Attach(QWebEnginePage* page)
{
    if (!page || FPage) return;
    FPage = page;
    InstallBrowserScripts(page, FChannel);
    // A declined log-in is not offered again until the page loads anew.
    FLoadStarted = QObject::connect(page, &QWebEnginePage::loadStarted, FChannel, [this] { ++FLoadSerial; });
}

void TBrowserPageHandler::PostWebMessageAsJson(const QString& json)
{
    FChannel->Reply(json.toUtf8());
}

void TBrowserPageHandler::ExecuteFillScript(const QString& script, std::function<void(bool ok)> done)
{
    // The tab attaches its page before any script runs.
    if (!FPage) throw std::logic_error("the page handler has no page");
    // The content script searches same-origin frames itself; nothing runs in another origin.
    FPage->runJavaScript(script, QWebEngineScript::MainWorld, [done = std::move(done)](const QVariant& result) {
        if (done) done(result.typeId() == QMetaType::Bool ? result.toBool() : Is(result.toString(), "true"));
    });
}

TfrmMain& TBrowserPageHandler::Main()
{
    TfrmMain* main = MainWindow();
    // The browser window is closed before the main window goes.
    if (!main) throw std::logic_error("the browser runs without the main window");
    return *main;
}

void TBrowserPageHandler::CheckAlive(const std::weak_ptr<int>& alive)
{
    if (alive.expired()) throw EAbort();
}

QByteArray TBrowserPageHandler::HandleMessage(const QString& text)
{
    // Anything that is not one JSON object with a number "requestId" and a text "type" is
    // dropped unanswered.
    if (text.size() > TBrowserChannel::MaxMessageBytes) return QByteArray();
    TJsonNode message;
    try {
        message = TJsonNode::Parse(text.toUtf8());
    } catch (const std::exception&) {
        return QByteArray();
    }
    if (message.GetKind() != TJsonNode::jkObject) return QByteArray();
    const TJsonNode* id = message.Find(QStringLiteral("requestId"));
    if (!id || id->GetKind() == TJsonNode::jkNull) return QByteArray();
    bool typed = false;
    const QString type = StringMember(message, "type", &typed);
    if (!typed) return QByteArray();

    const std::weak_ptr<int> alive = FAlive;
    try {
        if (Is(type, "webauthn.create")) HandleWebAuthnCreate(message);
        else if (Is(type, "webauthn.get")) HandleWebAuthnGet(message);
        else if (Is(type, "lastuser")) HandleLastUser(message);
        else if (Is(type, "formsubmit")) HandleFormSubmit(message);
        else throw EFLNotSupportedError(Msg(fl::WinErrorInvalidData));
    } catch (const Exception& e) {
        message.Set(QStringLiteral("errorName"), TJsonNode(ErrorName(e)));
        message.Set(QStringLiteral("errorMessage"), TJsonNode(e.Message()));
    } catch (const std::exception& e) {
        message.Set(QStringLiteral("errorName"), TJsonNode(ErrorName(e)));
        message.Set(QStringLiteral("errorMessage"), TJsonNode(QString::fromUtf8(e.what())));
    }
    QByteArray reply = message.ToJson(true);
    message.WipeStrings();
    return alive.expired() ? QByteArray() : reply;
}

QString TBrowserPageHandler::OwnOriginUrl(const TJsonNode& message) const
{
    const QString url = StringMember(message, "url");
    const QString own = FTab.Origin();
    // A page reports only for itself: no log-in or user name is taken for another site.
    if (own.isEmpty() || OriginOf(url) != own.toLower()) throw EFLNotAllowedError(Msg(fl::WinErrorAccessDenied));
    return url;
}

void TBrowserPageHandler::HandleLastUser(TJsonNode& message)
{
    const QString url = OwnOriginUrl(message);
    bool present = false;
    const QString user = StringMember(message, "user", &present);
    if (present) {
        WipeText(FLastUser);
        FLastUser = user;
    }
    FLastURL = url;
}

void TBrowserPageHandler::HandleFormSubmit(TJsonNode& message)
{
    // The fields (passwords among them) never go back to the page, whatever the answer.
    TJsonNode fields;
    if (const TJsonNode* found = message.Find(QStringLiteral("fields"))) fields = *found;
    message.Remove(QStringLiteral("fields"));
    struct TWipe {
        TJsonNode& Node;
        ~TWipe() { Node.WipeStrings(); }
    } wipeFields{fields};
    // Only from a tab that offers to save, and for the page's own site.
    if (!FTab.OfferToSave()) throw EAbort();
    const QString url = OwnOriginUrl(message);
    const uint32_t now = Now();
    // One user action posts up to three submits. Those that arrive while the prompt is open, or
    // that waited for it in the queue, are repeats: the window also starts again when the
    // handling ends.
    if (FSubmitBusy || (FSubmitSeen && now - FLastSubmitTick < 1000)) return;
    FLastSubmitTick = now;
    FSubmitSeen = true;
    FSubmitBusy = true;
    struct TSubmitDone {
        TBrowserPageHandler* Handler;
        std::weak_ptr<int> Alive;
        ~TSubmitDone()
        {
            // A tab closed under the prompt took its handler along.
            if (Alive.expired()) return;
            Handler->FSubmitBusy = false;
            Handler->FLastSubmitTick = Now();
        }
    } submitDone{this, FAlive};
    // A form without a list of fields, or with too many, is refused as bad data.
    if (fields.GetKind() == TJsonNode::jkNull) throw EFLDataError(QStringLiteral("fields not found"));
    if (fields.GetKind() != TJsonNode::jkArray || fields.Count() > MaxFormFields)
        throw EFLDataError(Msg(fl::WinErrorInvalidData));
    const QString title = StringMember(message, "title");
    if (url.trimmed().isEmpty() || IsSiteIgnored(url)) return;
    // A new log-in named after the page's domain.
    auto entry = std::make_unique<TInfo2Item>();
    entry->SetInfoClass(icPassword);
    entry->SetFingerPrint(NewFingerPrint());
    entry->SetID(GetBaseDomain(url));
    entry->SetURL(StripURLQuery(url));
    entry->AddURL(MakeDomainWildcard(url));
    entry->SetWndTitle(title.left(260));
    // User and password by their autocomplete marks, else by the first box of their kind; other
    // text boxes become fields of their own.
    bool hasUserId = false, hasPassId = false;
    for (int i = 0; i < fields.Count(); ++i) {
        const TJsonNode& f = fields.At(i);
        if (f.GetKind() != TJsonNode::jkObject) continue;
        const QString elemId = StringMember(f, "elemId"), name = StringMember(f, "name");
        QString value = StringMember(f, "value");
        const QString elemType = StringMember(f, "elemType"), autocomplete = StringMember(f, "autocomplete");
        const QString fieldId = elemId.isEmpty() ? name : elemId;
        if (Is(autocomplete, "username") || (!hasUserId && (Is(elemType, "email") || Is(elemType, "text")))) {
            entry->SetLoginId(fieldId);
            entry->SetLogin(value);
            hasUserId = true;
        } else if (Is(autocomplete, "current-password") ||
                   (!hasPassId && (Is(elemType, "password") || name.contains(QLatin1String("password"), Qt::CaseInsensitive)))) {
            entry->SetPassId(fieldId);
            entry->SetPass(value);
            hasPassId = true;
        } else if (IsTextInputType(elemType)) {
            TPswField* field = entry->Fields().Add();
            field->SetName(name.isEmpty() ? QStringLiteral("Field_%1").arg(i) : name);
            field->SetValue(value);
            field->SetInputId(elemId);
            field->SetType_(CustomFieldType(elemType));
        }
        WipeText(value);
    }
    // A user name asked on a page of its own joins the password of the next one.
    if (entry->GetLogin().isEmpty() && !FLastUser.isEmpty() &&
        GetBaseDomain(FLastURL).compare(GetBaseDomain(url), Qt::CaseInsensitive) == 0)
        entry->SetLogin(FLastUser);
    // Only a whole log-in is offered: not again on this page load once declined, nor when a
    // similar entry exists.
    if (entry->GetLogin().isEmpty() || entry->GetPass().isEmpty()) return;
    if (FDeclinedLoad != FLoadSerial) FDeclined.clear();
    const QByteArray declinedKey = DeclinedKey(url, *entry);
    if (FDeclined.contains(declinedKey)) return;
    auto decline = [this, &declinedKey] {
        FDeclinedLoad = FLoadSerial;
        FDeclined.insert(declinedKey);
    };
    TfrmMain& main = Main();
    if (TAddonCommands::SimilarEntryExists(main, entry.get())) return;
    // The side bar's entry first, when it is this log-in.
    QString dbFp, entryFp;
    bool update = false;
    if (IDatabaseView* v = Usable(main.FindFrameByFingerprint(FTab.EntryDatabaseFingerprint()))) {
        TInfo2Item* current = FTab.EntryFingerprint().isEmpty() ? nullptr : v->Database()->FindItem(FTab.EntryFingerprint());
        if (current && !current->IsGroup() && current->CanModify() && SameURL(current->GetURL(), entry->GetURL()) &&
            current->GetLogin().compare(entry->GetLogin(), Qt::CaseInsensitive) == 0) {
            dbFp = v->DatabaseFingerprint();
            entryFp = current->FingerPrint();
            update = !current->GetPass().isEmpty() && current->GetPass() != entry->GetPass();
        }
    }
    if (entryFp.isEmpty()) update = TAddonCommands::MustUpdateExistingEntry(main, entry.get(), dbFp, entryFp);
    const std::weak_ptr<int> alive = FAlive;
    QWidget* parent = FTab.OwnerWindow();

    if (entryFp.isEmpty()) {
        // A new log-in.
        QString folderFp;
        const int result = WebCredentialPrompts().AskAddEntry(parent, entry.get(), dbFp, folderFp);
        CheckAlive(alive);
        IDatabaseView* view = Usable(main.FindFrameByFingerprint(dbFp));
        if (result == 7) {
            decline();
            // Kept where the ignore test looks: the user's list for a server database, else the
            // database's own (a local database never reads the user's list).
            if (IDatabaseView* target = view ? view : Usable(ActiveView())) {
                if (target->Location() == flFRDServer) {
                    if (AppSettings) AddPatternOnce(AppSettings->SitesToIgnoreStatic, url);
                } else if (AddPatternOnce(target->Database()->SitesToIgnore, url)) {
                    target->SetModified(true);
                }
            }
            throw EAbort();
        }
        if (result != 1) {
            // Cancelled or timed out: not offered again for this page load.
            if (result != 3) decline();
            throw EAbort();
        }
        TInfo2Items* folder = FolderOf(view, folderFp);
        if (!folder) throw EFLNotFound(Msg(fl::WinErrorPathNotFound));
        view->CanCreateNewEntry(folder, true);
        if (!(view->Location() == flFRDServer && view->CurrentFile().Offline))
            if (auto* editing = dynamic_cast<IEntryEditingView*>(view))
                if (EntryFileRoutines().AssignWebsiteIcon(editing, entry.get()) >= 0) view->LoadImageLists();
        CheckAlive(alive);
        // The icon download pumps events too.
        view = Usable(main.FindFrameByFingerprint(dbFp));
        folder = FolderOf(view, folderFp);
        if (!folder) throw EFLNotFound(Msg(fl::WinErrorPathNotFound));
        const QString fp = entry->FingerPrint();
        view->DoCreateNewEntry(folder, std::move(entry));
        FTab.SetCurrentEntry(fp, view->DatabaseFingerprint());
        FTab.ListMatchingEntries();
        return;
    }
    // A known log-in.
    IDatabaseView* view = Usable(main.FindFrameByFingerprint(dbFp));
    TInfo2Item* candidate = view ? view->Database()->FindItem(entryFp) : nullptr;
    if (!candidate) throw EFLNotFound(Msg(fl::WinErrorPathNotFound));
    const bool idsChanged = candidate->PassId() != entry->PassId() || candidate->LoginId() != entry->LoginId();
    if (update) {
        update = WebCredentialPrompts().AskUpdatePassword(parent, candidate, entry.get());
        CheckAlive(alive);
        if (!update) decline();
        // The prompt was modal: the database may be closed or locked by now.
        view = Usable(main.FindFrameByFingerprint(dbFp));
        candidate = view ? view->Database()->FindItem(entryFp) : nullptr;
        if (!candidate) throw EFLNotFound(Msg(fl::WinErrorPathNotFound));
    }
    if (update) candidate->SetPass(entry->GetPass());
    if (update || idsChanged) {
        if (!entry->LoginId().isEmpty()) candidate->SetLoginId(entry->LoginId());
        if (!entry->PassId().isEmpty()) candidate->SetPassId(entry->PassId());
        view->DoUpdateEntry(candidate);
    }
}

void TBrowserPageHandler::HandleWebAuthnCreate(TJsonNode& message)
{
    // A repeat within a second is dropped.
    if (RepeatedWithin(FPasskeySeen, FLastPasskeyTick, Now(), 1000)) return;
    // The options are not echoed.
    const TJsonNode options = TakePublicKey(message);
    // Each request its own client; the origin is the tab's, never the message's.
    TPasskeyCeremony ceremony;
    TFLPasskeyClient& client = ceremony.Client;
    client.SetOrigin(StripURLParams(FTab.Address().toString()));
    if (options.GetKind() != TJsonNode::jkObject) throw EFLDataError(QStringLiteral("publicKey not found"));
    if (!FTab.OfferToSave()) throw EFLNotAllowedError(Msg(fl::WinErrorNotReady));
    // The credential and the page's reply are made before the user chooses where to keep it.
    if (!client.LoadCredentialCreationOptions(&options)) throw EFLNotSupportedError(client.LastError());
    if (!client.GenerateCredential()) throw EFLOperationError(client.LastError());
    std::optional<TJsonNode> response = client.CreateRegistrationResponseJSON();
    if (!response) throw EFLOperationError(client.LastError());
    // The prompt starts at the active database's current folder.
    TfrmMain& main = Main();
    QString dbFp, folderFp, description;
    if (IDatabaseView* active = Usable(ActiveView())) {
        dbFp = active->DatabaseFingerprint();
        TInfo2Items* current = active->CurrentFolder();
        if (current && current->Owner()) folderFp = current->Owner()->FingerPrint();
    }
    const std::weak_ptr<int> alive = FAlive;
    const int result = WebCredentialPrompts().AskAddPasskey(FTab.OwnerWindow(), client, dbFp, folderFp, description);
    CheckAlive(alive);
    if (result == 3) throw EFLNotSupportedError(Msg(fl::WinErrorNotReady));
    if (result == 4) throw EFLNotAllowedError(Msg(fl::WinErrorNotReady));
    if (result != 1) throw EFLAbortError(Msg(fl::WinErrorRequestAborted));
    // Looked up again: the database may have closed while the prompt was open.
    IDatabaseView* chosen = Usable(main.FindFrameByFingerprint(dbFp));
    TInfo2Item* stored = SavePasskey(main, client, chosen, FolderOf(chosen, folderFp), description);
    // The page gets its reply; the side bar shows the new entry.
    message.Set(QStringLiteral("credential"), std::move(*response));
    if (stored && chosen) FTab.SetCurrentEntry(stored->FingerPrint(), chosen->DatabaseFingerprint());
    FTab.ListMatchingEntries();
}

void TBrowserPageHandler::HandleWebAuthnGet(TJsonNode& message)
{
    // A repeat within 2 s is dropped.
    if (RepeatedWithin(FPasskeySeen, FLastPasskeyTick, Now(), 2000)) return;
    const TJsonNode options = TakePublicKey(message);
    if (options.GetKind() != TJsonNode::jkObject) throw EFLDataError(QStringLiteral("publicKey not found"));
    if (!FTab.OfferToSave()) throw EFLNotAllowedError(Msg(fl::WinErrorNotReady));
    // The origin is the tab's, never the message's.
    TPasskeyCeremony ceremony;
    TFLPasskeyClient& client = ceremony.Client;
    client.SetOrigin(StripURLParams(FTab.Address().toString()));
    if (!client.LoadAssertionOptions(&options)) throw EFLDataError(client.LastError());
    // Nothing stored for the page: the page's call fails without falling back.
    TfrmMain& main = Main();
    const std::vector<TPasskeyChoice> entries = FindPasskeys(main, client);
    if (entries.empty()) throw EAbort();
    int chosen = 0;
    const std::weak_ptr<int> alive = FAlive;
    const int result = WebCredentialPrompts().AskSelectPasskey(FTab.OwnerWindow(), client, entries, chosen);
    CheckAlive(alive);
    if (result == 4) throw EFLNotAllowedError(Msg(fl::WinErrorNotReady));
    if (result != 1 || chosen < 0 || chosen >= int(entries.size()))
        throw EFLAbortError(Msg(fl::WinErrorRequestAborted));
    // UpdatePasskey looks the entry up again by its fingerprints.
    const TPasskeyChoice& choice = entries[size_t(chosen)];
    UpdatePasskey(main, client, choice);
    if (!client.GenerateAssertion()) throw EFLOperationError(client.LastError());
    std::optional<TJsonNode> response = client.CreateAuthenticationResponseJSON();
    if (!response) throw EFLOperationError(client.LastError());
    // The page gets its reply; the side bar shows the entry used.
    message.Set(QStringLiteral("credential"), std::move(*response));
    FTab.SetCurrentEntry(choice.EntryFingerprint, choice.DatabaseFingerprint);
    FTab.ListMatchingEntries();
}

void RegisterBrowserPageHandler(bool on)
{
    if (on)
        SetBrowserPageHandlerFactory([](IBrowserTab& tab) -> std::unique_ptr<IBrowserPageHandler> {
            return std::make_unique<TBrowserPageHandler>(tab);
        });
    else
        SetBrowserPageHandlerFactory(nullptr);
}
