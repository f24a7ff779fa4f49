// Access checks before use: rights of server databases and entries, second passwords, seals,
// conditional access and the access-hours rule.
#include "platform/flLanguageData.h"
#include "platform/flProductName.h"
#include "services/_langman.h"
#include "services/flBrowserLaunch.h"
#include "services/flEntryPrompts.h"
#include "services/flServerProbe.h"
#include "services/flStorageView.h"

#include "model/flAccessRights.h"
#include "model/flDictionary.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "platform/flFormat.h"
#include "services/flUtilities.h"
#include "services/flWebView2Source.h"

#include <QApplication>

void SetDatabaseOpeningTime(TDateTime time);

namespace {

// A non-empty Hash marks a database with a second password, and the prompt is due only while the
// cache holds no key for it. The hash is looked up as stored and in lower case, so "AB12" also
// matches a cached "ab12".
bool DatabaseNeedsSecondPassword(const TPassFile& database)
{
    return !database.Hash.isEmpty() && !SecondPassKeyCache().Contains(database.Hash) &&
           !SecondPassKeyCache().Contains(database.Hash.toLower());
}

// Each requested flag in this order; the first one the test refuses names the failure.
struct TRightText {
    uint32_t Flag;
    const char* Id;
};

} // namespace

// Does not return: after the optional box it throws EAbort, in silent mode too. Callers rely on
// this and go on below the call as if the check had passed.
void TdmStorage::ShowPolicyError(const QString& message, bool silent)
{
    if (!silent)
        MessageDlg(QApplication::activeWindow(), QApplication::applicationDisplayName(), message,
                   TDialogIcon::Warning);
    throw EAbort();
}

// Returns true or throws EAbort, never false. The second password is asked for first, even in a
// database without an access policy, but only for read, modify or insert. A null database passes.
bool TdmStorage::CheckPolicy(TPassFile* database, uint32_t flags, bool silent)
{
    if (!database)
        return true;
    if ((flags & (arRead | arModify | arInsert)) && DatabaseNeedsSecondPassword(*database)) {
        IEntryPrompts* prompts = EntryPrompts();
        // Without the editor's prompt nobody can give the password: refuse.
        if (!prompts || !prompts->AskDatabaseSecondPassword(database))
            throw EAbort();
    }
    if (!database->AccessPolicy)
        return true;
    // The order decides which text the user sees. With arModify and arDelete requested and neither
    // granted, the arModify row comes first and IDS_26 is shown; arDelete is not reached.
    static const TRightText Order[] = {
        {arRead, "IDS_25"},       {arModify, "IDS_26"},       {arInsert, "IDS_27"}, {arDelete, "IDS_28"},
        {arRightC, "IDS_29"},     {arAddonFill, "IDS_29"},    {arAddonSuggest, "IDS_29"},
        {arRightP, "IDS_32"},     {arRightE, "IDS_33"},       {arRightS, "IDS_34"}, {arRightY, "IDS_45"},
    };
    // EPolicyException only carries the text from the loop to ShowPolicyError, which turns it into
    // EAbort. Callers of this method therefore meet one kind of refusal.
    try {
        for (const TRightText& r : Order) {
            if ((flags & r.Flag) && !(database->AccessRights & r.Flag))
                throw EPolicyException(TranslateOrDefault(QString::fromLatin1(r.Id)));
        }
    } catch (const EPolicyException& e) {
        ShowPolicyError(e.Message(), silent);
    }
    return true;
}

namespace {

// The rights the item grants for flags (with readSealTest, an active seal refuses reading);
// throws EPolicyException with the text of the first refused right.
void TestItemRights(const TInfo2Item& item, uint32_t flags, bool readSealTest)
{
    // Allowed is a plain function pointer, so the lambdas in the table must not capture anything.
    // Only the read test uses the seal argument; the others ignore it to keep one signature.
    struct TTest {
        uint32_t Flag;
        const char* Id;
        bool (*Allowed)(const TInfo2Item&, bool sealTest);
    };
    static const TTest Tests[] = {
        {arRead, "IDS_25A", [](const TInfo2Item& i, bool seal) { return i.CanRead(seal); }},
        {arModify, "IDS_26", [](const TInfo2Item& i, bool) { return i.CanModify(); }},
        {arInsert, "IDS_27", [](const TInfo2Item& i, bool) { return i.CanInsert(); }},
        {arDelete, "IDS_28", [](const TInfo2Item& i, bool) { return i.CanDelete(); }},
        {arShare, "IDS_29", [](const TInfo2Item& i, bool) { return i.CanShare(); }},
        {arSeal, "IDS_29", [](const TInfo2Item& i, bool) { return i.CanSeal(); }},
    };
    for (const TTest& t : Tests) {
        if ((flags & t.Flag) && !t.Allowed(item, readSealTest))
            throw EPolicyException(DataModuleText(QString::fromLatin1(t.Id)));
    }
}

// Goes through the tree depth first and stops at the first refusal by exception. Children are
// tested with the seal test on, so an active seal below the group refuses reading instead of
// asking a question. An empty group passes.
void TestContent(const TInfo2Items& list, uint32_t flags)
{
    for (const auto& child : list) {
        TestItemRights(*child, flags, true);
        if (child->IsGroup())
            TestContent(child->SubItems(), flags);
    }
}

} // namespace

// Returns true or throws EAbort. The steps are the second password, the item's own rights, its
// seal, and with includeContent the rights of everything below a group. Without an access policy
// on the database only the first step applies.
bool TdmStorage::CheckItemPolicy(TPassFile* database, TInfo2Item* item, uint32_t flags, bool includeContent,
                                 bool silent)
{
    if (!database || !item)
        return true;
    // The second-password prompt comes before any rights test.
    if ((flags & (arRead | arModify | arInsert)) && !item->IsSecondKeyAvailable()) {
        IEntryPrompts* prompts = EntryPrompts();
        if (!prompts || !prompts->AskEntrySecondPassword(item))
            throw EAbort();
    }
    if (!database->AccessPolicy)
        return true;
    bool sealed = false;
    try {
        // The seal test is off here because the item's own seal is not a plain refusal: it leads
        // to the seal query further down.
        TestItemRights(*item, flags, false);
        // arUse has no row in the rights table, yet it counts here, so using a sealed item also
        // needs the seal query. Delete or share alone does not.
        sealed = IsActiveSealStatus(item->GetSealStatus()) && (flags & (arUse | arRead | arModify));
        // For a sealed group the content test waits until the seal query has succeeded, so no
        // refusal from below appears before that question.
        if (!sealed && item->IsGroup() && includeContent)
            TestContent(item->SubItems(), flags);
    } catch (const EPolicyException& e) {
        ShowPolicyError(e.Message(), silent);
    }
    if (sealed) {
        // The seal query needs the user, so a silent check of a sealed item ends as a refusal.
        if (silent)
            throw EAbort();
        IEntryPrompts* prompts = EntryPrompts();
        if (!prompts || !prompts->ExecuteSealQuery(item))
            throw EAbort();
        // This makes up for the content test skipped above. Passing the group's seal does not
        // cover seals of its children, which are still refused for reading.
        if (item->IsGroup() && includeContent) {
            try {
                TestContent(item->SubItems(), flags);
            } catch (const EPolicyException& e) {
                ShowPolicyError(e.Message(), silent);
            }
        }
    }
    return true;
}

// Entries that are not links pass. For a link the master's read right decides, and an active seal
// on the master refuses without a query.
bool TdmStorage::CheckLinkedItem(TInfo2Item* entry, bool silent)
{
    if (!entry || !entry->IsLink())
        return true;
    const TInfo2Item* master = entry->GetMasterItem();
    // The throw inside ShowPolicyError keeps a null master from reaching the CanRead call below.
    if (!master)
        ShowPolicyError(TranslateOrDefault(QStringLiteral("IDS_150")), silent);
    if (!master->CanRead(true))
        ShowPolicyError(TranslateOrDefault(QStringLiteral("IDS_25A")), silent);
    return true;
}

// Returns quietly when access is granted and throws EAbort when it is not. The required server
// connection is tested first, then the entry's own warning is shown according to its level.
void TdmStorage::CheckConditionalAccess(QWidget* owner, IStorageView* view, TInfo2Item* entry, bool silent)
{
    if (!view || !view->WorkingFile() || !entry)
        return;
    view->StopDragDetect();
    TPassFile* database = view->WorkingFile();
    bool goOn = true;
    try {
        // A connection to a different server counts as none. Host names are compared without
        // regard to case, so "KEEP1" and "keep1" are the same server.
        if (entry->ServerRqrd() && !database->FLServer.isEmpty()) {
            const TServerConnectionState state = ServerConnectionState();
            if (!state.Connected || state.Host.compare(database->FLServer, Qt::CaseInsensitive) != 0)
                throw EPolicyException(fl::Format(TranslateOrDefault(QStringLiteral("IDS_95")), {database->FLServer}));
        }
        const QString message = entry->WarnMsg();
        if (!message.isEmpty()) {
            // Level 0 only notifies and cannot refuse, levels 1 and 2 ask for OK, and level 3 also
            // wants a ticked box. Other levels let the entry through without showing the message.
            switch (entry->WarnLvl()) {
            case 0:
                ShowDesktopNotification(message, 1, -1, 5000);
                break;
            // In silent mode goOn keeps its true value, so these levels pass without a question;
            // level 3 is the one that refuses then.
            case 1:
            case 2:
                if (!silent)
                    goOn = MessageDlg(owner, fl::kProgramTitle, message, TDialogIcon::Warning,
                                      tcbOk | tcbCancel) == mrOk;
                break;
            case 3:
                if (silent) {
                    goOn = false;
                    break;
                }
                // TaskDialog is a shared member, so values left from an earlier use are cleared
                // before it is filled again.
                TaskDialog.Clear();
                TaskDialog.OnVerificationClicked = [this](TTaskDialog& d) { TaskDialogVerificationClicked(d); };
                TaskDialog.Tag = -1;
                TaskDialog.Caption = fl::kProgramTitle;
                TaskDialog.Title = TranslateOrDefault(QStringLiteral("IDS_97"));
                TaskDialog.Text = message;
                TaskDialog.MainIcon = TDialogIcon::Warning;
                TaskDialog.VerificationText =
                    entry->WarnVerify().isEmpty() ? TranslateOrDefault(QStringLiteral("IDS_96")) : entry->WarnVerify();
                TaskDialog.VerificationChecked = false;
                TaskDialog.CommonButtons = tcbCancel;
                TaskDialog.Buttons = {{QStringLiteral("OK"), mrOk, false}};
                TaskDialog.Execute(owner);
                // OK counts only with the box ticked, however the dialog was ended.
                goOn = TaskDialog.ModalResult == mrOk && TaskDialog.VerificationChecked;
                break;
            default:
                break;
            }
        }
    } catch (const EAbort&) {
        // An abort passes on unchanged, without the message box of the handler below.
        throw;
    } catch (const Exception& e) {
        if (!silent)
            MessageDlg(owner, QApplication::applicationDisplayName(), e.Message(), TDialogIcon::Warning);
        goOn = false;
    }
    if (!goOn)
        throw EAbort();
}

// Sets the opening time for the access-hours rule. The time server is asked only for a database
// opened offline that has a policy, a non-zero hour limit and a server name.
void TdmStorage::CheckDBOpenTime(TPassFile* database, bool online)
{
    // The local clock is set first, so the early return below leaves a usable value. A server time
    // replaces it at the end; a failed query throws and leaves the local one.
    SetDatabaseOpeningTime(fl::Now());
    if (!database || online || !database->AccessPolicy || database->AccessLimitHours == 0 ||
        database->AccessTimeServer.isEmpty())
        return;
    QString failure;
    IdSNTP1.Host = database->AccessTimeServer;
    IdSNTP1.ReceiveTimeout = 3000;
    const TDateTime time = IdSNTP1.DateTime();
    // A time of 1 or less is taken as no answer from the server.
    if (!(time > 1))
        failure = DataModuleText(QStringLiteral("txtTimeServer")) + database->AccessTimeServer;
    if (!failure.isEmpty())
        throw Exception(TranslateOrDefault(QStringLiteral("IDS_151")) + QStringLiteral("\r\n") +
                        fl::Format(TranslateOrDefault(QStringLiteral("IDS_152")), {int(IdSNTP1.Port)}) +
                        QStringLiteral("\r\n") + failure);
    SetDatabaseOpeningTime(time);
}

// Returns the number of hits, 0 for none and a negative value when the service gave no answer.
// Callers must keep negative apart from 0. The silent flag affects only the boxes, not the result.
int TdmStorage::CheckPwned(const QString& text, bool silent)
{
    const int count = IsPasswordBreached(text);
    if (!silent) {
        QWidget* owner = QApplication::activeWindow();
        const QString caption = QApplication::applicationDisplayName();
        if (count < 0)
            MessageDlg(owner, caption, TranslateOrDefault(QStringLiteral("IDS_103")), TDialogIcon::Error);
        else if (count > 0)
            MessageDlg(owner, caption,
                       fl::Format(ChooseCountForms(TranslateOrDefault(QStringLiteral("IDS_105")), {count}), {count}),
                       TDialogIcon::Warning);
        else
            MessageDlg(owner, caption, TranslateOrDefault(QStringLiteral("IDS_104")), TDialogIcon::Information);
    }
    return count;
}

namespace {
// Used both for the link in the dialog text and for the comparison in its click handler, so the
// two cannot drift apart.
const QString WebView2DownloadPage = QStringLiteral("https://go.microsoft.com/fwlink/p/?LinkId=2124703");
} // namespace

// Returns only when the runtime is installed. Otherwise it throws: Exception with the module's
// reason, or EAbort after the download box has closed.
void TdmStorage::CheckAndPromptWebView2()
{
    if (IsWebView2Installed())
        return;
    // Here the engine is a module of this program, not a runtime to download: a box about the
    // runtime would say nothing true. The module's own reason is shown by the caller instead.
    const QString reason = WebEngineMissingReason();
    if (!reason.isEmpty())
        throw Exception(reason);
    TaskDialog1.Clear();
    TaskDialog1.Caption = TranslateOrDefault(QStringLiteral("IDS_147"));
    TaskDialog1.Title = TaskDialog1.Caption;
    TaskDialog1.MainIcon = TDialogIcon::Warning;
    TaskDialog1.EnableHyperlinks = true;
    TaskDialog1.CommonButtons = tcbOk;
    TaskDialog1.Text = TranslateOrDefault(QStringLiteral("IDS_149")) + QStringLiteral("\r\n\r\n") +
                       TranslateOrDefault(QStringLiteral("IDS_153")) + QStringLiteral("\r\n") +
                       QStringLiteral("<a href=\"%1\">%1</a>").arg(WebView2DownloadPage);
    TaskDialog1.OnHyperlinkClicked = [](TTaskDialog&, const QString& url) {
        QString error;
        // Only the page the dialog names is opened.
        if (url == WebView2DownloadPage)
            OpenURLInBrowser(nullptr, QString(), error, url);
    };
    TaskDialog1.Execute(QApplication::activeWindow());
    throw EAbort();
}
