// KeePass XML: the whole-document reader and the stream reader.
#include "exchange/flImportReaders.h"
#include "exchange/flImportReadersShared.h"

#include "exchange/Common.XML.h"
#include "exchange/flFormatSettings.h"
#include "model/flCollectionXml.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flOldXml.h"
#include "model/flPassFile.h"
#include "model/flCurFile.h"
#include "model/flXmlParser.h"
#include "platform/flAnsi.h"
#include "platform/flDateTime.h"
#include "platform/flWipe.h"
#include "services/flUtilities.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>
#include <QXmlStreamReader>

#include <cmath>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>


using namespace import_detail;

namespace {

// A KeePass URL can hold a command line instead of an address, so the text decides the kind of
// entry. Remote desktop and TeamViewer calls get their own class and icon, and only the host, or
// the id and password, are cut out of the command. Other text goes into the URL unchanged.
void ReadKeePassUrl(TInfo2Item* entry, const QString& value)
{
    // Returns what follows the marker up to the next blank or the end of the text, and an empty
    // string when the marker is missing. For "TeamViewer.exe -id 123 -password ab" the marker "-id
    // " gives "123", and "-password " finds no further blank, so the length -1 takes the rest,
    // "ab".
    auto after = [&](const QString& marker) -> QString {
        const qsizetype at = value.indexOf(marker, 0, Qt::CaseInsensitive);
        if (at < 0) return QString();
        const qsizetype from = at + marker.size();
        const qsizetype blank = value.indexOf(QLatin1Char(' '), from);
        return value.mid(from, blank < 0 ? -1 : blank - from).trimmed();
    };
    if (value.contains(QLatin1String("mstsc.exe"), Qt::CaseInsensitive)) {
        entry->SetInfoClass(icRDP);
        entry->SetImageIndex(123);
        if (value.contains(QLatin1String("v:"))) {
            // The 2 steps over the marker itself: "mstsc.exe /v:srv1 /f" gives "srv1". Without a
            // marker the URL is not set at all.
            const qsizetype from = value.indexOf(QLatin1String("v:")) + 2;
            const qsizetype blank = value.indexOf(QLatin1Char(' '), from);
            entry->SetURL(value.mid(from, blank < 0 ? -1 : blank - from).trimmed());
        }
    } else if (value.contains(QLatin1String("TeamViewer.exe"), Qt::CaseInsensitive)) {
        entry->SetInfoClass(icTeamViewer);
        entry->SetImageIndex(124);
        if (value.contains(QLatin1String("-id "), Qt::CaseInsensitive)) entry->SetURL(after(QStringLiteral("-id ")));
        if (value.contains(QLatin1String("-password "), Qt::CaseInsensitive))
            entry->SetPass(after(QStringLiteral("-password ")));
    } else {
        entry->SetURL(value);
    }
}

// Both readers pass their key and value pairs through here, so a change applies to both alike. A
// standard name that comes twice calls its setter again with the later value.
void ReadKeePassString(TInfo2Item* item, const QString& k, const QString& v)
{
    if (Same(k, QStringLiteral("Notes"))) item->SetComment(v);
    else if (Same(k, QStringLiteral("Password"))) item->SetPass(v);
    else if (Same(k, QStringLiteral("UserName"))) item->SetLogin(v);
    else if (Same(k, QStringLiteral("Title"))) item->SetID(v);
    else if (Same(k, QStringLiteral("TimeOtp-Secret-Base32"))) item->SetSecret(v);
    else if (Same(k, QStringLiteral("URL"))) ReadKeePassUrl(item, v);
    else {
        // An unknown name becomes a field of its own. Nothing looks for an existing one, so a
        // repeated name gives two fields.
        TPswField* field = item->Fields().Add();
        field->SetName(k);
        field->SetValue(v);
    }
}

// Turns a KeePass auto-type sequence into this program's template:
// "{USERNAME}{TAB}{PASSWORD}{DELAY 500}" becomes "<USER><TAB><PASS><DELAY=500>". Names without a
// rule, such as TAB, only change their brackets.
QString KeePassSequence(QString sequence)
{
    // The brackets have to go first, because the replacements below search for names in angle
    // brackets.
    sequence.replace(QLatin1Char('{'), QLatin1Char('<'));
    sequence.replace(QLatin1Char('}'), QLatin1Char('>'));
    sequence.replace(QLatin1String("<USERNAME>"), QLatin1String("<USER>"), Qt::CaseInsensitive);
    sequence.replace(QLatin1String("<PASSWORD>"), QLatin1String("<PASS>"), Qt::CaseInsensitive);
    sequence.replace(QLatin1String("<DELAY "), QLatin1String("<DELAY="), Qt::CaseInsensitive);
    return sequence;
}

// Walks the tree depth first and adds each item before reading what is in it, so the target list
// keeps the document's order. A folder's dates are set before the call for its content.
void ReadKeePassNodes(TImportRun& run, TInfo2Items& into, const IXMLNode& parent)
{
    // The document's nesting is capped when it is parsed, so this recursion is bounded.
    for (int c = 0; c < parent.ChildCount(); ++c) {
        const IXMLNode node = parent.Child(c);
        const bool group = Same(node.NodeName(), QStringLiteral("Group"));
        // Only groups are descended into. Entry elements that lie deeper inside an entry, as in
        // KeePass's History, are therefore not imported.
        if (!group && !Same(node.NodeName(), QStringLiteral("Entry"))) continue;
        TInfo2Item* item = into.Add();
        item->SetIsGroup(group);
        if (const IXMLNode times = node.FindChild(QStringLiteral("Times"))) {
            // CDate holds the date of modification and Created the date of creation; the two are
            // easily swapped.
            item->SetCDate(ParseXmlDateTime(GetChildNodeText(times, QStringLiteral("LastModificationTime"))));
            item->SetCreated(ParseXmlDateTime(GetChildNodeText(times, QStringLiteral("CreationTime"))));
            item->SetLastAccessed(ParseXmlDateTime(GetChildNodeText(times, QStringLiteral("LastAccessTime"))));
            // KeePass writes an expiry time even for entries that do not expire, so the date
            // counts only when the flag is true. Text that is no boolean is taken as false.
            if (VarToBoolDef(QVariant(GetChildNodeText(times, QStringLiteral("Expires")).trimmed()), false))
                item->SetEDate(ParseXmlDateTime(GetChildNodeText(times, QStringLiteral("ExpiryTime"))));
            item->SetUsageCount(IntOf(GetChildNodeText(times, QStringLiteral("UsageCount"))));
        }
        if (group) {
            item->SetImageIndex(kFolderImageIndex);
            item->SetID(GetChildNodeText(node, QStringLiteral("Name")));
            item->SetComment(GetChildNodeText(node, QStringLiteral("Notes")));
            ReadKeePassNodes(run, item->SubItems(), node);
            continue;
        }
        // Set before the children are read, so an AutoType element with a sequence replaces it and
        // an entry without one keeps the default.
        item->SetTemplate(kDefaultAutoTypeTemplate);
        for (int i = 0; i < node.ChildCount(); ++i) {
            const IXMLNode child = node.Child(i);
            if (Same(child.NodeName(), QStringLiteral("String"))) {
                const IXMLNode key = child.FindChild(QStringLiteral("Key"));
                const IXMLNode value = child.FindChild(QStringLiteral("Value"));
                // A pair with a missing half is dropped; an element that is present but empty
                // still counts.
                if (!key || !value) continue;
                ReadKeePassString(item, key.Text(), value.Text());
            } else if (child.NodeName() == QLatin1String("AutoType")) {
                const QString sequence = GetChildNodeText(child, QStringLiteral("DefaultSequence"));
                if (sequence.isEmpty()) continue;
                item->SetTemplate(KeePassSequence(sequence));
            }
        }
        // Counts entries only, as the group branch has left the loop body by now.
        ++run.RunningNumber;
    }
}

} // namespace

// Reads the whole document into memory first. Root is looked up before any item is added, so a
// document without it throws with the target untouched.
void ImportKeePassTree(TImportRun& run)
{
    const auto doc = LoadXmlFile(run.FileName);
    const IXMLNode root = doc->DocumentElement().FindChild(QStringLiteral("Root"));
    if (!root) throw Exception(InvalidDataText());
    ReadKeePassNodes(run, *run.Target, root);
}

namespace {

// The values of a "Times" element; each one the first child of its name.
struct TKeePassTimes {
    // The order must match kNames in Index, whose result is used directly as the position in Has
    // and Text.
    enum { tmModified, tmCreated, tmAccessed, tmExpires, tmExpiry, tmUsage, tmCount };
    // Set by the first Times element; a later one is skipped. It also tells End whether there are
    // dates to apply at all.
    bool Seen = false;
    bool Has[tmCount] = {};
    QString Text[tmCount];

    // Names are compared exactly, with case. A name that is not in the list gives -1, and Start
    // then skips the element.
    static int Index(QStringView name)
    {
        static const char16_t* const kNames[tmCount] = {u"LastModificationTime", u"CreationTime", u"LastAccessTime",
                                                        u"Expires", u"ExpiryTime", u"UsageCount"};
        for (int i = 0; i < tmCount; ++i)
            if (name == QStringView(kNames[i])) return i;
        return -1;
    }
    // As the tree reader sets them; the modification date goes to the caller, which sets it
    // once the whole subtree stands.
    void Apply(TInfo2Item* item, double& modified) const
    {
        modified = ParseXmlDateTime(Text[tmModified]);
        item->SetCreated(ParseXmlDateTime(Text[tmCreated]));
        item->SetLastAccessed(ParseXmlDateTime(Text[tmAccessed]));
        if (VarToBoolDef(QVariant(Text[tmExpires].trimmed()), false)) item->SetEDate(ParseXmlDateTime(Text[tmExpiry]));
        item->SetUsageCount(IntOf(Text[tmUsage]));
    }
    // Clears the texts only. The flags stay set, so reuse needs a fresh object, as
    // TKeePassEntry::Reset makes.
    void Wipe()
    {
        for (QString& t : Text) fl::SecureClear(t);
    }
};

// State of a group whose end has not been reached. Its item is already in the target, because the
// children need its SubItems; name, notes and times are gathered here and set at the end.
struct TKeePassGroup {
    TInfo2Item* Item = nullptr;
    // Position in FDates reserved when the group opened.
    size_t Slot = 0;
    TKeePassTimes Times;
    bool NameSeen = false, NotesSeen = false;
    QString Name, Notes;
};

// One "String" or "AutoType" child of an entry, in document order.
struct TKeePassValue {
    // True: Value is an auto-type sequence and Key is empty. False: a key and value pair.
    bool Sequence = false;
    QString Key, Value;
};

// One buffer serves all entries in turn, which works because an entry being read cannot open
// another one. Values keeps document order, so the later of two equal names wins as in the tree
// reader.
struct TKeePassEntry {
    TKeePassTimes Times;
    std::vector<TKeePassValue> Values;
    // The "String" or "AutoType" element being read.
    bool KeySeen = false, ValueSeen = false, SequenceSeen = false;
    QString Key, Value, Sequence;
    void Reset()
    {
        Times.Wipe();
        // Wipe leaves the Seen and Has flags standing; without the fresh object the next entry's
        // times would be skipped as duplicates.
        Times = TKeePassTimes();
        for (TKeePassValue& v : Values) {
            fl::SecureClear(v.Key);
            fl::SecureClear(v.Value);
        }
        Values.clear();
        fl::SecureClear(Key);
        fl::SecureClear(Value);
        fl::SecureClear(Sequence);
    }
};

// Reads the document as a stream into the same items, in the same order and with the same values
// as the tree reader. Dates of modification raise the dates of the folders above, so they are set
// last, in the order the tree reader set them (each folder before its content).
template <class Walker>
class TKeePassStreamReader {
public:
    TKeePassStreamReader(TImportRun& run, const QByteArray& bytes) : FRun(run), FWalker(bytes) {}
    // Matters when reading throws: groups still open at that moment hold text that End did not get
    // to wipe.
    ~TKeePassStreamReader()
    {
        FEntry.Reset();
        for (TKeePassGroup& g : FGroups) WipeGroup(g);
    }
    void Read();

private:
    enum TKind { fkSkip, fkDocument, fkList, fkGroup, fkEntry, fkTimes, fkString, fkAutoType, fkText };
    // One frame stands for each open element. Kind tells which pointer is set; an entry's frame
    // carries List too, the list its item joins at the end.
    struct TFrame {
        TKind Kind;
        TInfo2Items* List = nullptr; // fkList, fkGroup
        QString* Text = nullptr;     // fkText
        TKeePassTimes* Times = nullptr;
    };
    void Start(QStringView name);
    void End();
    bool StartItem(QStringView name, TInfo2Items& list);
    static void WipeGroup(TKeePassGroup& g)
    {
        g.Times.Wipe();
        fl::SecureClear(g.Name);
        fl::SecureClear(g.Notes);
    }

    TImportRun& FRun;
    Walker FWalker;
    // Start pushes exactly one frame and End pops one, whatever the element is. A path that breaks
    // this pairs later end tags with the wrong frames.
    std::vector<TFrame> FFrames;
    // Open groups, outermost first; the last belongs to the innermost fkGroup frame. A deque
    // leaves its elements in place when it grows at the end.
    std::deque<TKeePassGroup> FGroups;
    TKeePassEntry FEntry;
    // Every item in the order the tree reader visited it, with its modification date if it has one.
    std::vector<std::pair<TInfo2Item*, std::optional<double>>> FDates;
    bool FRootSeen = false;
};

template <class Walker>
void TKeePassStreamReader<Walker>::Read()
{
    FFrames.reserve(32);
    for (;;) {
        // Both walkers report their events with TXmlStreamWalker's codes, so one loop serves
        // either.
        switch (FWalker.Next()) {
        case TXmlStreamWalker::xeStart: Start(FWalker.Name()); break;
        case TXmlStreamWalker::xeEnd: End(); break;
        case TXmlStreamWalker::xeText:
            // Text is appended, since one element's text may come in several pieces. Text in other
            // kinds of frame is dropped.
            if (FFrames.back().Kind == fkText) *FFrames.back().Text += FWalker.Text();
            break;
        case TXmlStreamWalker::xeDone:
            // A missing Root is known only once the document has ended; no item was added in that
            // case, as items start below Root.
            if (!FRootSeen) throw Exception(InvalidDataText());
            for (const auto& [item, date] : FDates)
                if (date) item->SetCDate(*date);
            return;
        }
    }
}

// Opens a group or entry in the given list and returns true, or returns false and leaves the
// element to the caller. A group's item is made now, an entry's only at its end.
template <class Walker>
bool TKeePassStreamReader<Walker>::StartItem(QStringView name, TInfo2Items& list)
{
    if (Same(name, u"Group")) {
        TInfo2Item* item = list.Add();
        item->SetIsGroup(true);
        TKeePassGroup& g = FGroups.emplace_back();
        g.Item = item;
        // An index and not a pointer, because FDates grows while the group is open. Reserving it
        // here puts the folder ahead of its content.
        g.Slot = FDates.size();
        FDates.emplace_back(item, std::nullopt);
        FFrames.push_back({fkGroup, &item->SubItems()});
        return true;
    }
    if (Same(name, u"Entry")) {
        FEntry.Reset();
        FFrames.push_back({fkEntry, &list});
        return true;
    }
    return false;
}

template <class Walker>
void TKeePassStreamReader<Walker>::Start(QStringView name)
{
    if (FFrames.empty()) {
        FFrames.push_back({fkDocument});
        return;
    }
    // A reference into FFrames: it must not be used after a push_back, which may move the frames.
    TFrame& top = FFrames.back();
    switch (top.Kind) {
    case fkDocument:
        if (!FRootSeen && name == u"Root") {
            FRootSeen = true;
            FFrames.push_back({fkList, FRun.Target});
            return;
        }
        break;
    case fkList:
        if (StartItem(name, *top.List)) return;
        break;
    case fkGroup: {
        TKeePassGroup& g = FGroups.back();
        if (StartItem(name, *top.List)) return;
        if (!g.Times.Seen && name == u"Times") {
            g.Times.Seen = true;
            FFrames.push_back({fkTimes, nullptr, nullptr, &g.Times});
            return;
        }
        if (!g.NameSeen && name == u"Name") {
            g.NameSeen = true;
            FFrames.push_back({fkText, nullptr, &g.Name});
            return;
        }
        if (!g.NotesSeen && name == u"Notes") {
            g.NotesSeen = true;
            FFrames.push_back({fkText, nullptr, &g.Notes});
            return;
        }
        break;
    }
    case fkEntry:
        if (Same(name, u"String")) {
            // Cleared for each String, so a key without a value cannot pair up with the value of
            // the next one.
            FEntry.KeySeen = FEntry.ValueSeen = false;
            fl::SecureClear(FEntry.Key);
            fl::SecureClear(FEntry.Value);
            FFrames.push_back({fkString});
            return;
        }
        if (name == u"AutoType") {
            FEntry.SequenceSeen = false;
            fl::SecureClear(FEntry.Sequence);
            FFrames.push_back({fkAutoType});
            return;
        }
        if (!FEntry.Times.Seen && name == u"Times") {
            FEntry.Times.Seen = true;
            FFrames.push_back({fkTimes, nullptr, nullptr, &FEntry.Times});
            return;
        }
        break;
    case fkTimes: {
        const int i = TKeePassTimes::Index(name);
        if (i >= 0 && !top.Times->Has[i]) {
            top.Times->Has[i] = true;
            FFrames.push_back({fkText, nullptr, &top.Times->Text[i]});
            return;
        }
        break;
    }
    case fkString:
        if (!FEntry.KeySeen && name == u"Key") {
            FEntry.KeySeen = true;
            FFrames.push_back({fkText, nullptr, &FEntry.Key});
            return;
        }
        if (!FEntry.ValueSeen && name == u"Value") {
            FEntry.ValueSeen = true;
            FFrames.push_back({fkText, nullptr, &FEntry.Value});
            return;
        }
        break;
    case fkAutoType:
        if (!FEntry.SequenceSeen && name == u"DefaultSequence") {
            FEntry.SequenceSeen = true;
            FFrames.push_back({fkText, nullptr, &FEntry.Sequence});
            return;
        }
        break;
    // Children of a skipped element are skipped too, whatever their names, so entries inside an
    // entry's History never reach StartItem.
    case fkSkip:
    case fkText: break;
    }
    FFrames.push_back({fkSkip});
}

template <class Walker>
void TKeePassStreamReader<Walker>::End()
{
    // Copied, because pop_back destroys the frame.
    const TFrame frame = FFrames.back();
    FFrames.pop_back();
    switch (frame.Kind) {
    case fkGroup: {
        TKeePassGroup& g = FGroups.back();
        TInfo2Item* item = g.Item;
        if (g.Times.Seen) {
            double modified = 0;
            g.Times.Apply(item, modified);
            FDates[g.Slot].second = modified;
        }
        item->SetImageIndex(kFolderImageIndex);
        item->SetID(g.Name);
        item->SetComment(g.Notes);
        WipeGroup(g);
        FGroups.pop_back();
        break;
    }
    case fkEntry: {
        // Adding the item this late keeps the order, since no sibling can open before this entry
        // ends.
        TInfo2Item* item = frame.List->Add();
        item->SetIsGroup(false);
        std::optional<double> modified;
        if (FEntry.Times.Seen) {
            double value = 0;
            FEntry.Times.Apply(item, value);
            modified = value;
        }
        FDates.emplace_back(item, modified);
        item->SetTemplate(kDefaultAutoTypeTemplate);
        for (TKeePassValue& v : FEntry.Values) {
            if (v.Sequence) {
                if (!v.Value.isEmpty()) item->SetTemplate(KeePassSequence(v.Value));
                continue;
            }
            ReadKeePassString(item, v.Key, v.Value);
        }
        FEntry.Reset();
        ++FRun.RunningNumber;
        break;
    }
    case fkString:
        if (FEntry.KeySeen && FEntry.ValueSeen) FEntry.Values.push_back({false, FEntry.Key, FEntry.Value});
        break;
    // Recorded even without a sequence; the empty value is ignored when the entry ends.
    case fkAutoType: FEntry.Values.push_back({true, QString(), FEntry.Sequence}); break;
    default: break;
    }
}

} // namespace

// Tries the fast walker first. When it reports that it is unsure, what it added is removed and the
// document is read again from the start with the other walker. Other failures undo the additions
// and go on to the caller.
void ImportKeePassFile(TImportRun& run)
{
    QByteArray bytes = ReadWholeFile(run.FileName);
    fl::ScopedWipe wipe(bytes);
    // A file that fails part way leaves the collection as it was, as when nothing was read.
    TInfo2Items& target = *run.Target;
    // Items that were in the target before stay: with 3 there and 2 added, undo deletes positions
    // 4 and 3.
    const int count = target.Count();
    const int number = run.RunningNumber;
    auto undo = [&] {
        while (target.Count() > count) target.Delete(target.Count() - 1);
        run.RunningNumber = number;
    };
    try {
        try {
            // The reader is destroyed before the handler runs, so the item pointers it holds are
            // gone when undo deletes the items.
            TKeePassStreamReader<TXmlFastWalker> reader(run, bytes);
            reader.Read();
            return;
        } catch (const TXmlFastWalker::Unsure&) {
            // Also sets the running number back; otherwise the second pass would count the same
            // entries twice.
            undo();
        }
        TKeePassStreamReader<TXmlStreamWalker> reader(run, bytes);
        reader.Read();
    } catch (...) {
        undo();
        throw;
    }
}
