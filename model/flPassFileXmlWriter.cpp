// The XML database container (".frld"): writing, streamed. The inner document is built item by
// item and handed on (deflated, encrypted) in pieces, so a large database never exists whole as
// clear text.
#include "model/FileFunctions.h"
#include "platform/flLanguageData.h"
#include "model/flPassFile.h"
#include "model/flModelUtils.h"
#include "model/flPassFileXmlCommon.h"
#include "model/flProtectedValues.h"
#include "model/flXmlParser.h"
#include "model/flXmlText.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flHeap.h"
#include "platform/flWipe.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <zlib.h>

namespace {

// BuildHeader puts both strings at the front of the container. The root element stays open after
// the header, and kContainerTail closes it once the data has gone out.
const char kDeclaration[] = R"(<?xml version="1.0" encoding="utf-8"?>)";
const char kRootStart[] =
    R"(<passwordfile xmlns="https://www.norvane.com/schemas/passwordfile/19.0/passwordfile.xsd">)";

using flPassFileXml::AdviseHugePages;

// ---- writer helpers ----------------------------------------------------------------------

// Values the format keeps "as held" (fingerprints, hashes, user ids) are escaped but not trimmed:
// the same bytes for every real value, and still well-formed for any other.
void AppendAsHeld(QByteArray& out, QStringView text)
{
    // One pass decides between two ways of writing. Text made only of characters 0x20 to 0x7F
    // without the five XML specials takes one byte per character and needs no escaping. Empty text
    // counts as plain and adds nothing.
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    bool plain = true;
    for (qsizetype i = 0; i < text.size() && plain; ++i)
        plain = s[i] >= 0x20 && s[i] < 0x80 && s[i] != u'&' && s[i] != u'<' && s[i] != u'>' && s[i] != u'"' &&
                s[i] != u'\'';
    if (plain) {
        // The room is made in one step, so the loop can store by index. That is right only because
        // the test above has ruled out characters that need more than one UTF-8 byte.
        const qsizetype at = out.size();
        out.resize(at + text.size());
        char* d = out.data() + at;
        for (qsizetype i = 0; i < text.size(); ++i)
            d[i] = static_cast<char>(s[i]);
        return;
    }
    // Escaping is done on UTF-16 units and the conversion to UTF-8 comes last, so surrogate pairs
    // pass through the default case unharmed. "A&B" becomes "A&amp;B".
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': escaped += QLatin1String("&amp;"); break;
        case u'<': escaped += QLatin1String("&lt;"); break;
        case u'>': escaped += QLatin1String("&gt;"); break;
        case u'"': escaped += QLatin1String("&quot;"); break;
        case u'\'': escaped += QLatin1String("&apos;"); break;
        default: escaped += c; break;
        }
    }
    AppendUtf8Text(out, escaped);
}

void AppendAsHeldElement(QByteArray& out, const char* name, QStringView text)
{
    AppendElement(out, name, [&] { AppendAsHeld(out, text); });
}

void AppendAsHeldAttribute(QByteArray& out, const char* name, QStringView value)
{
    AppendAttribute(out, name, [&] { AppendAsHeld(out, value); });
}

// Each line gets its CR LF, the last one too: "a" and "b" give "a\r\nb\r\n". CR and LF lie below
// 0x20, so a list that is not empty takes the slower path of AppendAsHeld.
QString ListText(const QStringList& list)
{
    QString text;
    for (const QString& line : list) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

// Both values are written, unlike the flag elements of an entry, which appear only when set.
void AppendBoolAttr(QByteArray& out, const char* name, bool value)
{
    AppendAttribute(out, name, [&] { out.append(value ? '1' : '0'); });
}

void AppendIntAttr(QByteArray& out, const char* name, qint64 value)
{
    AppendAttribute(out, name, [&] { out.append(QByteArray::number(value)); });
}

// The comparison ignores case, so a template that differs from the default in case alone is
// treated as the default and not stored.
bool IsDefaultTemplate(const QString& t)
{
    return t.compare(kDefaultAutoTypeTemplate, Qt::CaseInsensitive) == 0;
}

// Serves an item and its history versions alike, and leaves the enclosing tag to the caller. Most
// values are left out when they equal a default, so a reader has to assume the same defaults;
// changing one here changes the meaning of files already written.
void WriteEntryChildren(QByteArray& out, const TInfo2Item& e, bool inTrash)
{
    AppendTextElement(out, "description", e.ID());
    if (e.InfoClass() != icPassword)
        AppendIntElement(out, "type", e.InfoClass());
    // Emptiness is asked of the stored texts first, so the value itself is fetched only when there
    // is something to write.
    const TStoredTexts& stored = e.Stored();
    if (!stored.IsEmpty(TStoredTexts::tsPass))
        AppendTextElement(out, "password", e.StoredPass());
    if (!stored.IsEmpty(TStoredTexts::tsLogin))
        AppendTextElement(out, "username", e.StoredLogin());
    if (!stored.IsEmpty(TStoredTexts::tsURL))
        AppendTextElement(out, "url", e.StoredURL());
    if (!stored.IsEmpty(TStoredTexts::tsComment))
        AppendTextElement(out, "comment", e.StoredComment());
    // Dates of 0 and 1 both count as not set here, as in the other date tests with "> 1".
    if (e.CDate() > 1)
        AppendDateElement(out, "lastmodified", e.CDate());
    // An expiry date needs both bounds: kNoDate and anything beyond it also mean that there is no
    // expiry, and no element is written.
    if (e.EDate() > 1 && e.EDate() < kNoDate)
        AppendDateElement(out, "expirydate", e.EDate());
    if (e.Importance() != 1)
        AppendIntElement(out, "importance", e.Importance());
    // Written without a test, even if it is empty.
    AppendAsHeldElement(out, "fingerprint", e.FingerPrint());
    if (e.SecondEye())
        out.append("<secondeye>1</secondeye>");
    if (!e.Template().isEmpty() && !IsDefaultTemplate(e.Template()))
        AppendTextElement(out, "template", e.Template());
    if (e.ImageIndex() != -1)
        AppendIntElement(out, "imageindex", e.ImageIndex());
    if (e.ImageCustom())
        out.append("<imagecustom>1</imagecustom>");
    // These three helpers hold the rule for optional elements: empty text, a false flag and a
    // number equal to its default leave no trace.
    auto text = [&out](const char* name, const QString& v) {
        if (!v.isEmpty())
            AppendTextElement(out, name, v);
    };
    auto flag = [&out](const char* name, bool v) {
        if (v)
            AppendIntElement(out, name, 1);
    };
    auto number = [&out](const char* name, qint64 v, qint64 defaultValue) {
        if (v != defaultValue)
            AppendIntElement(out, name, v);
    };
    text("imagename", e.ImageName());
    text("paramstr", e.ParamStr());
    text("wndtitle", e.WndTitle());
    text("category", e.Category());
    text("custombrowser", e.CustomBrowser());
    number("autocompletemethod", e.ACM(), acDefault);
    text("loginid", e.LoginId());
    text("passid", e.PassId());
    if (e.Created() > 1)
        AppendDateElement(out, "created", e.Created());
    if (e.LastAccessed() > 1)
        AppendDateElement(out, "lastaccessed", e.LastAccessed());
    flag("donotaddon", e.DoNotAddon());
    flag("markassafe", e.MarkAsSafe());
    flag("safemode", e.SafeMode());
    number("rndtype", e.RndType(), 1);
    text("rndcustom", e.RndCustom());
    // Zero and negative counts are both left out, which the number helper with a default of 0
    // would not do.
    if (e.UsageCount() > 0)
        AppendIntElement(out, "usagecount", e.UsageCount());
    number("keephistory", e.KeepHistory(), 2);
    // Where an item came from and who deleted it are kept only for the recycle bin. An item
    // written from another list loses both values, even if they are set.
    if (inTrash && !e.SourceID().isEmpty())
        AppendAsHeldElement(out, "sourceid", e.SourceID());
    if (inTrash && !e.DeletedBy().isEmpty())
        AppendAsHeldElement(out, "deletedby", e.DeletedBy());
    text("tags", e.Tags());
    text("author", e.Author());
    if (!e.OwnerID().isEmpty())
        AppendAsHeldElement(out, "ownerid", e.OwnerID());
    text("warnmsg", e.WarnMsg());
    number("warnlvl", e.WarnLvl(), 0);
    text("warnverify", e.WarnVerify());
    flag("serverrqrd", e.ServerRqrd());
    text("secret", e.Secret());
    // With 6 digits and a period of 30 neither element appears; with 8 digits only totpdigits is
    // written, as 8.
    number("totpalg", e.TotpAlg(), 0);
    number("totpdigits", e.TotpDigits(), 6);
    number("totpperiod", e.TotpPeriod(), 30);
    if (!e.Hash().isEmpty())
        AppendAsHeldElement(out, "hash", e.Hash());
    flag("istemplate", e.IsTemplate());
    if (e.InfoClass() == icCustom)
        text("infotemplate", e.InfoTemplate());
    // For a template the value is written even when it is 0, so here a missing element does not
    // stand for "off".
    if (e.IsTemplate())
        AppendIntElement(out, "usetabs", e.UseTabs());
    // A link names its target in linkeditem, even if that is empty, and its own fields are skipped
    // further down. TANs and attachments have no such test and are written for links too.
    flag("islink", e.IsLink());
    if (e.IsLink())
        AppendTextElement(out, "linkeditem", e.LinkedItem());
    if (!e.URLs().isEmpty()) {
        out.append("<urls>");
        for (const QString& u : e.URLs())
            AppendTextElement(out, "url", u);
        out.append("</urls>");
    }
    if (e.Fields().Count() > 0 && !e.IsLink())
        e.Fields().SaveToXml(out);
    if (e.TANs().Count() > 0)
        e.TANs().SaveToXml(out);
    // Attachment content goes in as Base64, because raw bytes could not stand in XML text. The
    // file name is written in each case, the original path and date only if set.
    if (e.AttachmentsCount() > 0) {
        out.append("<attachments>");
        for (const auto& a : e.Attachments()) {
            out.append("<attachment>");
            AppendTextElement(out, "filename", a->FileName);
            if (!a->OriginalPath.isEmpty())
                AppendTextElement(out, "originalpath", a->OriginalPath);
            if (a->LastModified > 1)
                AppendDateElement(out, "lastmodified", a->LastModified);
            out.append("<data>");
            out.append(Base64Encode(a->Data));
            out.append("</data></attachment>");
        }
        out.append("</attachments>");
    }
}

// History versions go through WriteEntryChildren and not through this method, so a version's own
// history is not written and the nesting stops at one level.
void WriteEntry(QByteArray& out, const TInfo2Item& e, bool inTrash)
{
    out.append("<item>");
    WriteEntryChildren(out, e, inTrash);
    if (e.HistoryCount() > 0) {
        out.append("<hitems>");
        for (const auto& h : e.HistoryItems()) {
            out.append("<hitem>");
            WriteEntryChildren(out, *h, inTrash);
            out.append("</hitem>");
        }
        out.append("</hitems>");
    }
    out.append("</item>");
}

// Writes only the opening tag. WriteList adds the content and the closing tag, so the two have to
// be changed together.
void WriteFolderStart(QByteArray& out, const TInfo2Item& g, bool inTrash)
{
    out.append("<group name=\"");
    AppendUtf8Escaped(out, g.ID());
    out.append("\" fingerprint=\"");
    AppendAsHeld(out, g.FingerPrint());
    // Unlike for an entry, the index is written even when it is -1.
    out.append("\" imageindex=\"").append(QByteArray::number(g.ImageIndex())).append('"');
    if (g.ImageCustom())
        out.append(" imagecustom=\"1\"");
    if (!g.ImageName().isEmpty())
        AppendEscapedAttribute(out, "imagename", g.ImageName());
    if (g.CDate() > 1)
        AppendEscapedAttribute(out, "lastmod", DateTimeToXml(g.CDate()));
    if (!g.Category().isEmpty())
        AppendEscapedAttribute(out, "category", g.Category());
    if (!g.Stored().IsEmpty(TStoredTexts::tsComment))
        AppendEscapedAttribute(out, "comments", g.StoredComment());
    if (!g.Hash().isEmpty())
        AppendAsHeldAttribute(out, "hash", g.Hash());
    if (!g.Tags().isEmpty())
        AppendEscapedAttribute(out, "tags", g.Tags());
    if (g.EDate() > 1 && g.EDate() < kNoDate)
        AppendEscapedAttribute(out, "expirydate", DateTimeToXml(g.EDate()));
    if (g.Importance() != 1)
        AppendIntAttr(out, "importance", g.Importance());
    if (inTrash && !g.SourceID().isEmpty())
        AppendAsHeldAttribute(out, "sourceid", g.SourceID());
    if (inTrash && !g.DeletedBy().isEmpty())
        AppendAsHeldAttribute(out, "deletedby", g.DeletedBy());
    out.append(" >");
}

// Declared ahead because the two estimates call each other: an item asks for its history and
// subfolders, a list asks for its items.
qsizetype EstimateListSize(const TInfo2Items& list);

// Rough size of an item's text (its history included, its folder's content only when asked), so
// that room is made for it beforehand and the buffer seldom grows by itself.
qsizetype EstimateItemSize(const TInfo2Item& item, bool withChildren)
{
    const TStoredTexts& stored = item.Stored();
    // The texts count twice to leave room for escapes and multi-byte characters. With 62
    // characters in these five texts and nothing else, the result is 700 + 124 = 824.
    qsizetype n = 700 + 2 * (stored.Size(TStoredTexts::tsPass) + stored.Size(TStoredTexts::tsLogin) +
                             stored.Size(TStoredTexts::tsURL) + stored.Size(TStoredTexts::tsComment) +
                             item.ID().size());
    n += item.Fields().Count() * 160 + item.TANs().Count() * 200 + item.URLs().size() * 80;
    // Base64 turns 3 bytes into 4 characters, and 256 more cover the tags and names: 3000 bytes of
    // data count as 4256. Multiplying before dividing keeps the rounding loss below one byte.
    if (item.AttachmentsCount() > 0)
        for (const auto& a : item.Attachments())
            n += a->Data.size() * 4 / 3 + 256;
    if (item.HistoryCount() > 0)
        n += EstimateListSize(item.HistoryItems());
    // WriteList passes false, since it makes room for each child when it gets there.
    // EstimateListSize passes true, to have the whole tree counted.
    if (withChildren && item.IsGroup())
        n += EstimateListSize(item.SubItems());
    return n;
}

// Rough size of a list's text.
qsizetype EstimateListSize(const TInfo2Items& list)
{
    qsizetype n = 0;
    for (const auto& owned : list)
        n += EstimateItemSize(*owned, true);
    return n;
}

} // namespace

// ---- the container -------------------------------------------------------------------------

namespace {

// Also the size of the deflater's output buffer and the spare room that MakeRoom adds to a new
// block.
constexpr qsizetype kDrainAt = 256 * 1024;

// The inner document in pieces: items are appended to Buf, and once it holds kDrainAt bytes they
// go on to Drain and are wiped, so the document never exists whole. Room for an item is made
// before it is written: a buffer that grew by itself would leave its old block unwiped.
struct TInnerDoc {
    explicit TInnerDoc(std::function<void(char*, qsizetype)> drain) : Drain(std::move(drain))
    {
        // Twice the limit: right after a Check, Buf holds less than 256 KiB, so an item estimated
        // at 256 KiB or less fits without a new block.
        Buf.reserve(2 * kDrainAt);
    }
    // Clears what was never flushed, for instance when an exception ends the writing halfway.
    // After a normal Flush Buf is empty and there is nothing to clear.
    ~TInnerDoc() { fl::SecureZero(Buf.data(), static_cast<size_t>(Buf.size())); }
    // A copy would share Buf's block. The first call of data() would then detach, and the wipe
    // would clear the duplicate instead of the original.
    TInnerDoc(const TInnerDoc&) = delete;
    TInnerDoc& operator=(const TInnerDoc&) = delete;

    // Callers hold a reference to Buf itself, which stays valid here, but pointers into its data
    // do not. Example: with 200000 of 524288 bytes used and 400000 wanted, 324288 are free, so a
    // new block of 200000 + 400000 + 262144 = 862144 bytes is reserved.
    void MakeRoom(qsizetype more)
    {
        if (Buf.capacity() - Buf.size() >= more)
            return;
        QByteArray bigger;
        bigger.reserve(Buf.size() + more + kDrainAt);
        bigger.append(Buf.constData(), Buf.size());
        // Has to come after the copy and before the assignment, which gives the old block back.
        fl::SecureZero(Buf.data(), static_cast<size_t>(Buf.size()));
        Buf = std::move(bigger);
    }
    // Called between items, so Buf may run past kDrainAt by the size of the last item before it is
    // passed on.
    void Check()
    {
        if (Buf.size() >= kDrainAt)
            Flush();
    }
    void Flush()
    {
        if (Buf.isEmpty())
            return;
        // Drain must be done with the bytes when it returns, as they are overwritten on the next
        // line. If it throws, they stay in Buf and the destructor clears them.
        Drain(Buf.data(), Buf.size());
        fl::SecureZero(Buf.data(), static_cast<size_t>(Buf.size()));
        // Sets the length to 0 but keeps the block, so the reserved room serves the next items.
        Buf.resize(0);
    }

    QByteArray Buf;
    std::function<void(char*, qsizetype)> Drain;
};

qsizetype EstimateItemSize(const TInfo2Item& item, bool withChildren);

// Writes the list's items; the export filter (not for templates) may refuse any of them.
void WriteList(QByteArray& out, const TInfo2Items& list, const TPassFile& db, bool inTrash, bool filtered,
               TInnerDoc* doc = nullptr)
{
    // When doc is given, out must be doc->Buf; otherwise room is made and drained in one buffer
    // while the text goes to another.
    for (const auto& item : list) {
        // The flag starts as true, so a handler that leaves it alone lets the item through.
        // Refusing a folder drops its whole content, because the loop moves on before the
        // recursive call.
        if (filtered && db.OnExportItemEvent) {
            bool allow = true;
            db.OnExportItemEvent(const_cast<TPassFile*>(&db), item.get(), allow);
            if (!allow)
                continue;
        }
        if (doc)
            doc->MakeRoom(EstimateItemSize(*item, false));
        if (item->IsGroup()) {
            WriteFolderStart(out, *item, inTrash);
            WriteList(out, item->SubItems(), db, inTrash, filtered, doc);
            out.append("</group>");
        } else {
            WriteEntry(out, *item, inTrash);
        }
        // This also runs for children inside a folder, so a folder's opening tag may already have
        // been drained when its closing tag is appended.
        if (doc)
            doc->Check();
    }
}

// An empty list leaves no element. The last parameter chooses between text kept as held, for ids
// and fingerprints, and ordinary escaped text.
void AppendList(QByteArray& out, const char* name, const QStringList& list, bool asHeld)
{
    if (list.isEmpty())
        return;
    AppendElement(out, name, [&] {
        if (asHeld)
            AppendAsHeld(out, ListText(list));
        else
            AppendUtf8Escaped(out, ListText(list));
    });
}

// The header goes out readable even when the data is encrypted, since a reader needs the cipher,
// the key derivation and its settings before it can decrypt. Text added here is therefore visible
// without the key.
QByteArray BuildHeader(const TPassFile& d, bool encrypt)
{
    QByteArray h;
    h.reserve(2048);
    h.append(kDeclaration).append(kRootStart).append("<header>");
    h.append("<application>Ferrolock Keep</application>");
    AppendIntElement(h, "encrypted", encrypt ? 1 : 0);
    // The flag is 1 only when both conditions hold: the clear branch of WriteContainer never
    // deflates, whatever Compressed says.
    AppendIntElement(h, "compressed", encrypt && d.Compressed ? 1 : 0);
    if (!d.FLServer.isEmpty())
        AppendTextElement(h, "flserver", d.FLServer);
    if (d.ServerTime > 1)
        AppendDateElement(h, "servertime", d.ServerTime);
    if (d.ServerPort > 0)
        AppendIntElement(h, "serverport", d.ServerPort);
    if (!d.ServerUser.isEmpty())
        AppendTextElement(h, "serveruser", d.ServerUser);
    if (d.Offline)
        h.append("<offline>1</offline>");
    AppendIntElement(h, "authtype", d.AuthType);
    AppendIntElement(h, "enctype", d.EncType);
    AppendIntElement(h, "kdftype", d.KDFType);
    // A missing element means 4096 iterations. A reader that assumed another number would derive
    // another key.
    if (d.KDFIterations != 4096)
        AppendIntElement(h, "kdfiterations", d.KDFIterations);
    if (!d.Comments.isEmpty())
        AppendTextElement(h, "comments", d.Comments);
    AppendIntElement(h, "dataformat", TPassFile::kDataFormat);
    AppendDateElement(h, "lastsynctime", d.LastSyncTime);
    if (d.LastExpiryCheck > 1)
        AppendDateElement(h, "lastexpirycheck", d.LastExpiryCheck);
    if (d.LastModified > 1)
        AppendDateElement(h, "lastmodified", d.LastModified);
    if (d.LastBackup > 1)
        AppendDateElement(h, "lastbackup", d.LastBackup);
    // The moment of writing, so two saves of an unchanged database still differ in their headers.
    AppendDateElement(h, "datetime", fl::Now());
    if (!d.Hint.isEmpty())
        AppendTextElement(h, "hint", d.Hint);
    AppendAsHeldElement(h, "fingerprint", d.FingerPrint);
    if (d.BackupInterval > 0)
        AppendIntElement(h, "backupinterval", d.BackupInterval);
    if (!d.BackupPath.isEmpty())
        AppendTextElement(h, "backuppath", d.BackupPath);
    // The display name is passed through EncryptSettingString first, since the header around it is
    // readable.
    if (!d.BackupDisplayName.isEmpty())
        AppendTextElement(h, "backupserver", EncryptSettingString(d.BackupDisplayName));
    if (d.BackupLocation != flLocal)
        AppendIntElement(h, "backuplocation", d.BackupLocation);
    if (d.LastShowEditPass)
        h.append("<lastshoweditpass>1</lastshoweditpass>");
    // The test is inverted: keeping history is the default, so only switching it off is recorded.
    if (!d.KeepHistory)
        h.append("<keephistory>0</keephistory>");
    if (d.MaxHistory != 7)
        AppendIntElement(h, "maxhistory", d.MaxHistory);
    if (d.RecycleKeepNumber != 1000)
        AppendIntElement(h, "recyclekeepnumber", d.RecycleKeepNumber);
    if (d.ImageIndex != -1)
        AppendIntElement(h, "imageindex", d.ImageIndex);
    if (d.ImageCustom)
        h.append("<imagecustom>1</imagecustom>");
    if (!d.ImageName.isEmpty())
        AppendTextElement(h, "imagename", d.ImageName);
    if (!d.Hash.isEmpty())
        AppendAsHeldElement(h, "hash", d.Hash);
    h.append("</header>");
    return h;
}

// Writes the sections one after another without an element around them; the caller supplies that.
// With doc given, finished items are drained on the way, and the caller has to call Flush at the
// end for the rest.
void BuildSections(QByteArray& out, const TPassFile& d, bool encrypt, TInnerDoc* doc = nullptr)
{
    out.append("<passwords>");
    WriteList(out, d.Passwords(), d, false, true, doc);
    out.append("</passwords>");
    // The bin and the templates appear only if they have items, while the passwords element is
    // present even when empty. Only the bin is written with inTrash set.
    if (d.TrashCan().Count() > 0) {
        out.append("<recyclebin>");
        WriteList(out, d.TrashCan(), d, true, true, doc);
        out.append("</recyclebin>");
    }
    if (d.InfoTemplates().Count() > 0) {
        out.append("<infotemplates>");
        WriteList(out, d.InfoTemplates(), d, false, false, doc);
        out.append("</infotemplates>");
    }
    // Nothing after this point calls Check, so the remaining sections gather in Buf until the
    // caller flushes it. The 64 KiB is a flat allowance for them, not a measured size.
    if (doc)
        doc->MakeRoom(64 * 1024);
    AppendList(out, "favorites", d.Favorites, true);
    AppendList(out, "sitestoignore", d.SitesToIgnore, false);
    AppendList(out, "categories", d.Categories, false);
    AppendList(out, "admins", d.DBAdmins, false);
    AppendList(out, "supervisors", d.DBSupervisors, false);
    if (d.MPHistoryItems().Count() > 0) {
        out.append("<mphistoryitems>");
        for (const auto& item : d.MPHistoryItems()) {
            out.append("<item");
            AppendAsHeldAttribute(out, "hash", item->Hash);
            AppendEscapedAttribute(out, "created", DateTimeToXml(item->Created));
            out.append("/>");
        }
        out.append("</mphistoryitems>");
    }
    if (d.GlobalFields().Count() > 0) {
        out.append("<globalfields>");
        for (const auto& f : d.GlobalFields()) {
            out.append("<field");
            AppendEscapedAttribute(out, "name", f->Name());
            // The reader of a clear container protects the value it finds, so it gets the plain one.
            if (encrypt)
                AppendEscapedAttribute(out, "value", f->StoredValue());
            else
                AppendEscapedAttribute(out, "value", f->GetValue());
            AppendBoolAttr(out, "visible", f->Visible());
            out.append("/>");
        }
        out.append("</globalfields>");
    }
    if (d.AccessPermissions().Count() > 0) {
        out.append("<accesspermissions>");
        for (const auto& r : d.AccessPermissions()) {
            out.append("<permission");
            AppendAsHeldAttribute(out, "id", r->ID);
            AppendAsHeldAttribute(out, "userid", r->UserID);
            AppendIntAttr(out, "attr", r->Attr);
            AppendIntAttr(out, "attrdeny", r->AttrDeny);
            AppendAsHeldAttribute(out, "issuer", r->Issuer);
            AppendIntAttr(out, "sealstatus", r->SealStatus);
            out.append('>');
            // Both dates of a permission are optional and follow the rule used for entries: 0 and
            // 1 mean not set.
            if (r->ValidFrom > 1)
                AppendDateElement(out, "validfrom", r->ValidFrom);
            if (r->ExpiryDate > 1)
                AppendDateElement(out, "expirydate", r->ExpiryDate);
            AppendList(out, "iar", r->ItemAllowRights, true);
            AppendList(out, "idr", r->ItemDenyRights, true);
            AppendList(out, "approvers", r->Approvers, true);
            out.append("</permission>");
        }
        out.append("</accesspermissions>");
    }
    AppendList(out, "accessallow", d.AccessAllow, true);
    AppendList(out, "accessdeny", d.AccessDeny, true);
    // Written in full in each container, even when the policy is off, so its settings survive
    // being switched off and on.
    out.append("<accesspolicy");
    AppendBoolAttr(out, "active", d.AccessPolicy);
    AppendIntAttr(out, "rights", d.AccessRights);
    AppendIntAttr(out, "limithours", d.AccessLimitHours);
    AppendEscapedAttribute(out, "timeserver", d.AccessTimeServer);
    AppendEscapedAttribute(out, "limittime", DateTimeToXml(d.AccessLimitTime));
    out.append("/>");
    if (d.LogAcess)
        out.append("<logaccess>1</logaccess>");
    if (d.ReasonDelete)
        out.append("<reasondelete>1</reasondelete>");
    if (!d.OwnerID.isEmpty())
        AppendAsHeldElement(out, "ownerid", d.OwnerID);
    if (!d.UserID.isEmpty())
        AppendAsHeldElement(out, "userid", d.UserID);
    out.append("<policyforce");
    AppendBoolAttr(out, "active", d.PolicyForce);
    AppendBoolAttr(out, "dictionary", d.DictionaryCheck);
    AppendIntAttr(out, "minlength", d.PolicyMinLength);
    AppendBoolAttr(out, "includeatleast", d.PolicyIncludeAtLeast);
    AppendIntAttr(out, "mingroups", d.PolicyMinGroups);
    AppendIntAttr(out, "selectedgroups", d.PolicySelectedGroups);
    AppendBoolAttr(out, "mustusesecondpass", d.MustUseSecondPass);
    AppendBoolAttr(out, "excludebad", d.PolicyExcludeBad);
    AppendEscapedAttribute(out, "badchars", d.PolicyExcludeBadChars);
    out.append("/>");
    // The element is always present, but its attributes only when they differ from their defaults.
    // With 3 channels and zeros elsewhere it is just "<sharedsecrets/>".
    out.append("<sharedsecrets");
    if (d.Channels != 3)
        AppendIntAttr(out, "channels", d.Channels);
    if (d.ApprovalRequired != 0)
        AppendIntAttr(out, "approvalrequired", d.ApprovalRequired);
    if (d.MaxOpen != 0)
        AppendIntAttr(out, "maxopen", d.MaxOpen);
    if (d.LifeTime != 0)
        AppendIntAttr(out, "lifetime", d.LifeTime);
    if (d.QuorumN != 0)
        AppendIntAttr(out, "quorumn", d.QuorumN);
    if (d.Require2FA != 0)
        AppendIntAttr(out, "requiretfa", d.Require2FA);
    out.append("/>");
    d.IconItems().SaveToXml(out);
    d.GenTemplates().SaveToXml(out);
    if (d.InfoClasses != 2147483647u)
        AppendIntElement(out, "infoclasses", d.InfoClasses);
}

// Goes on until the whole block is written, because a device may take less than it is offered.
// Each call offers at most 1 MiB: 2.5 MiB need at least three calls. A result of 0 counts as an
// error too, since the loop would otherwise never end.
void WriteAll(QIODevice& stream, const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 n = stream.write(data, std::min<qint64>(size, 1 << 20));
        if (n <= 0)
            throw Exception(QStringLiteral("Stream write error"));
        data += n;
        size -= n;
    }
}

// zlib level 1 of pieces as they come: the same stream as one deflate of the whole. zlib's own
// tables hold clear text, so its blocks are wiped before they are freed.
class TDeflater {
public:
    explicit TDeflater(std::function<void(char*, int64_t)> out) : FOut(std::move(out)), FBuf(kDrainAt)
    {
        // The allocators must be in place before deflateInit2, which already allocates its tables
        // through them.
        FZ.zalloc = &Alloc;
        FZ.zfree = &Free;
        if (deflateInit2(&FZ, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw EZCompressionError(QStringLiteral("Compression failed."));
        FReady = true;
    }
    ~TDeflater()
    {
        // deflateEnd hands zlib's blocks back through Free, where they are wiped. This also
        // happens when compression is abandoned halfway by an exception.
        if (FReady)
            deflateEnd(&FZ);
    }
    // Two copies would share one zlib state, and both would try to release it.
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    // A call may yield no output at all, as zlib holds data back until it has enough. Finish
    // brings out the rest and ends the stream, so no Write may follow it.
    void Write(char* data, qsizetype size) { Run(data, size, Z_NO_FLUSH); }
    void Finish() { Run(nullptr, 0, Z_FINISH); }

private:
    // Feeds one piece and empties FBuf as often as zlib fills it. avail_in is a 32-bit number on
    // the usual platforms, so a piece has to stay below 4 GiB.
    void Run(char* data, qsizetype size, int flush)
    {
        FZ.next_in = reinterpret_cast<Bytef*>(data);
        FZ.avail_in = static_cast<uInt>(size);
        for (;;) {
            FZ.next_out = FBuf.data();
            FZ.avail_out = static_cast<uInt>(FBuf.size());
            const int rc = deflate(&FZ, flush);
            // Z_BUF_ERROR is no failure here; it says only that there was nothing to do. It can
            // come up when the call before used up the input and filled FBuf exactly: the next
            // round then produces 0 bytes and the loop ends.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw EZCompressionError(QStringLiteral("Compression failed."));
            const int64_t produced = static_cast<int64_t>(FBuf.size()) - FZ.avail_out;
            if (produced > 0) {
                FOut(reinterpret_cast<char*>(FBuf.data()), produced);
                fl::SecureZero(FBuf.data(), static_cast<size_t>(produced));
            }
            // When finishing, only Z_STREAM_END proves that everything is out. Otherwise the input
            // must be used up and FBuf not full, because a full buffer may mean that more output
            // is waiting.
            if (flush == Z_FINISH ? rc == Z_STREAM_END : (FZ.avail_in == 0 && FZ.avail_out != 0))
                break;
        }
    }
    // Each block keeps its size in front, so that it can be wiped when zlib frees it.
    static voidpf Alloc(voidpf, uInt items, uInt size)
    {
        // The offset is a whole max_align_t rather than a size_t, so the address given to zlib
        // keeps the alignment malloc provides. If memory runs out, Z_NULL makes deflateInit2 fail
        // and the constructor throws.
        const size_t n = static_cast<size_t>(items) * size;
        auto* p = static_cast<size_t*>(std::malloc(n + sizeof(std::max_align_t)));
        if (!p)
            return Z_NULL;
        *p = n;
        return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
    }
    static void Free(voidpf, voidpf address)
    {
        if (!address)
            return;
        // Steps back over the same offset as in Alloc to find the stored size and the address
        // malloc returned, which is the one free has to get.
        auto* p = reinterpret_cast<size_t*>(static_cast<char*>(address) - sizeof(std::max_align_t));
        fl::SecureZero(address, *p);
        std::free(p);
    }

    std::function<void(char*, int64_t)> FOut;
    fl::SecureBuffer FBuf;
    // Zeroed at the start, so that the fields zlib reads during initialisation, such as opaque,
    // hold defined values.
    z_stream FZ{};
    bool FReady = false;
};

const char kContainerTail[] = "</data></passwordfile>";

} // namespace

// Sets up a chain: doc drains into the packer if there is one, the packer into the cipher, the
// cipher into out. No stage holds the whole document.
void TPassFile::EncryptSections(const TKey256& key, const std::function<void(const char*, int64_t)>& out) const
{
    // Declared first because the lambdas below refer to it. Being destroyed in reverse order, doc
    // and packer are gone before the cipher they write to.
    TAESStreamWriter cipher(key.data(), 32, EncType, out);
    std::optional<TDeflater> packer;
    if (Compressed)
        packer.emplace([&cipher](char* data, int64_t size) { cipher.Write(data, size); });
    TInnerDoc doc([&](char* data, qsizetype size) {
        if (packer)
            packer->Write(data, size);
        else
            cipher.Write(data, size);
    });
    // Gives the decrypted text a single root element, which the bare sections would lack. In a
    // clear container the data element does this, so nothing is added there.
    doc.Buf.append("<encrypted>");
    BuildSections(doc.Buf, *this, true, &doc);
    doc.Buf.append("</encrypted>");
    // The order matters: the last text has to reach the packer before it finishes, and the
    // packer's last output has to reach the cipher before that finishes. Swapping two of these
    // steps would cut off the end of the document.
    doc.Flush();
    if (packer)
        packer->Finish();
    cipher.Finish();
}

// The checks come before the first write, so a refused save leaves the stream untouched. They
// concern only encrypted containers; a clear one can be written without a fingerprint.
void TPassFile::WriteContainer(QIODevice& stream, bool encrypt, const TKey256& key) const
{
    // The header's fingerprint is the salt of a PBKDF2 key: without one the file would not open.
    if (encrypt && KDFType == kdfPBKDF2 && FingerPrint.isEmpty())
        throw EFLException(LangText("Model", "txtNoFingerprint"));
    if (encrypt && EncType != etAES_ECB && EncType != etAES_CBC)
        throw ECipherException(QStringLiteral("Unknown cipher mode."));
    // The document goes out in pieces as it is made: inner text, compressed, encrypted, as Base64.
    const QByteArray header = BuildHeader(*this, encrypt) + "<data>";
    WriteAll(stream, header.constData(), header.size());
    if (encrypt) {
        // One writer spans the pieces, because Base64 works on groups of 3 bytes and a piece may
        // end inside a group. Its Finish comes after EncryptSections has delivered the last cipher
        // block.
        TBase64StreamWriter text([&stream](const char* data, int64_t size) { WriteAll(stream, data, size); });
        EncryptSections(key, [&text](const char* data, int64_t size) { text.Write(data, size); });
        text.Finish();
    } else {
        TInnerDoc doc([&stream](char* data, qsizetype size) { WriteAll(stream, data, size); });
        BuildSections(doc.Buf, *this, false, &doc);
        doc.Flush();
    }
    // sizeof counts the terminating zero, hence the 1: 23 bytes in the array, 22 written.
    WriteAll(stream, kContainerTail, sizeof kContainerTail - 1);
}

// Makes the same parts as an encrypted WriteContainer, but leaves the cipher as raw bytes. To get
// a container file from them, the caller must put the Base64 form of cipher between head, which
// ends in "<data>", and tail.
void TPassFile::SaveEncryptedParts(const TKey256& key, QByteArray& head, QByteArray& cipher, QByteArray& tail) const
{
    if (KDFType == kdfPBKDF2 && FingerPrint.isEmpty())
        throw EFLException(LangText("Model", "txtNoFingerprint"));
    if (EncType != etAES_ECB && EncType != etAES_CBC)
        throw ECipherException(QStringLiteral("Unknown cipher mode."));
    head = BuildHeader(*this, true) + "<data>";
    cipher.clear();
    // For compressed data a quarter of the estimate is reserved, but at least 1 MiB: an estimate
    // of 40000000 reserves 10000000, one of 2000000 reserves 1048576. Only the passwords are
    // counted; if the bin or other sections need more, the array grows.
    cipher.reserve(std::max<qsizetype>(1 << 20, (Compressed ? EstimateListSize(FPasswords) / 4
                                                            : EstimateListSize(FPasswords))));
    // Belongs between reserving and filling: the advice applies to the block just reserved and
    // helps only for pages not yet touched. Buffers below 8 MiB are left as they are.
    AdviseHugePages(cipher);
    EncryptSections(key, [&cipher](const char* data, int64_t size) { cipher.append(data, size); });
    tail = QByteArray(kContainerTail);
}

QByteArray TPassFile::SaveToBytes(bool encrypt, const TKey256& key) const
{
    QByteArray bytes;
    // A clear container arrives in pieces: room for all of it, so that no grown-out block keeps any.
    if (!encrypt)
        bytes.reserve(EstimateListSize(FPasswords) + EstimateListSize(FTrashCan) + EstimateListSize(FInfoTemplates) +
                      65536);
    // The buffer writes straight into bytes, so the room reserved above is the room that gets
    // filled.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteContainer(buffer, encrypt, key);
    buffer.close();
    return bytes;
}

// The stream has to be open for writing. If an exception ends the save, the pieces written so far
// remain in it, so the caller has to discard them.
void TPassFile::SaveToStream(QIODevice& stream, bool encrypt, const TKey256& key) const
{
    WriteContainer(stream, encrypt, key);
}

void TPassFile::SaveToFile(const QString& fileName, bool encrypt, const TKey256& key) const
{
    fl::AtomicFileWriter writer(fileName, true);
    WriteContainer(writer.device(), encrypt, key);
    // Reached only when the whole container, closing tags included, has been written; an exception
    // before that skips the commit.
    writer.commit();
}
