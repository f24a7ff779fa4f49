/*
 * Reads XML leniently into a tree of nodes, writes such a tree back as text, and converts between
 * text, numbers and variants. The load methods clear the old document, put the decoded text into
 * FText and call Parse, which builds the tree under FRoot with its descendants in FPool. Those
 * nodes have to be destroyed before the pool is reset or deleted. GetText writes the current tree,
 * whereas SaveToStream writes FText, so changes to the tree do not show there. Many of the strings
 * are overwritten on release, unless their buffer is shared.
 */
#include "model/flXmlParser.h"
#include "platform/flLanguageData.h"
#include "platform/flExceptions.h"
#include "platform/flFloatFormat.h"
#include "platform/flWipe.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>
#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Overwrites a string's characters before release, unless another owner shares the buffer (that
// copy is its owner's to clear).
void WipeText(QString& s)
{
    // The isDetached test also protects the shared strings of DecodeValue: zeroing one of them
    // would change that number in every other node. With several owners, the last one to release
    // the buffer clears it.
    if (!s.isEmpty() && s.isDetached()) fl::SecureZero(s.data(), static_cast<size_t>(s.size()) * sizeof(QChar));
}

// Only A to Z are folded, so names with other letters have to agree in case there.
inline char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// Compares without allocating. The exact comparison comes first, so units are folded only where
// they differ.
bool SameNameNoCase(QStringView a, QStringView b)
{
    if (a.size() != b.size()) return false;
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.utf16());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.utf16());
    for (qsizetype i = 0; i < a.size(); ++i)
        if (pa[i] != pb[i] && FoldAscii(pa[i]) != FoldAscii(pb[i])) return false;
    return true;
}

// Counts control characters as blanks too. Reading and writing both trim by this rule.
inline bool IsTrimmed(char16_t c) { return c <= u' '; }
// Attribute separators; tabs and line breaks are accepted as well as blanks.
inline bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Appends src[0, n) with the five predefined entities decoded; no other reference is translated.
void AppendDecoded(QString& out, const char16_t* src, qsizetype n)
{
    // Entity names are matched in lower case only. A reference such as "&#65;" is not in the table
    // and stays in the text as it is.
    struct Entity { const char16_t* text; qsizetype len; char16_t ch; };
    static constexpr Entity kEntities[] = {
        {u"&quot;", 6, u'"'}, {u"&apos;", 6, u'\''}, {u"&gt;", 4, u'>'}, {u"&lt;", 4, u'<'}, {u"&amp;", 5, u'&'},
    };
    // start is the first unit not yet copied; whole runs are appended when an entity is met.
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (src[i] != u'&') continue;
        for (const Entity& e : kEntities) {
            if (n - i >= e.len && std::char_traits<char16_t>::compare(src + i, e.text, static_cast<size_t>(e.len)) == 0) {
                out.append(reinterpret_cast<const QChar*>(src + start), i - start);
                out.append(QChar(e.ch));
                // Moves to the entity's last unit, as the loop adds one more. The decoded
                // character is not looked at again, so "&amp;lt;" gives the text "&lt;" and not
                // "<".
                i += e.len - 1;
                start = i + 1;
                break;
            }
        }
    }
    out.append(reinterpret_cast<const QChar*>(src + start), n - start);
}

// Trims first and then decodes. Text of nothing but blanks gives a null string, and text without
// "&" is copied in one go.
QString DecodeRange(const char16_t* p, qsizetype n)
{
    qsizetype b = 0, e = n;
    while (b < e && IsTrimmed(p[b])) ++b;
    while (e > b && IsTrimmed(p[e - 1])) --e;
    if (b == e) return QString();
    const QStringView view(p + b, e - b);
    if (!view.contains(u'&')) return view.toString();
    QString out;
    // Decoding only shortens, so this is enough for the whole result.
    out.reserve(e - b);
    AppendDecoded(out, p + b, e - b);
    return out;
}

// Like DecodeRange but keeps blanks at both ends; Parse uses it for element text when
// KeepTextBlanks is set.
QString DecodeExact(const char16_t* p, qsizetype n)
{
    const QStringView view(p, n);
    if (!view.contains(u'&')) return view.toString();
    QString out;
    out.reserve(n);
    AppendDecoded(out, p, n);
    return out;
}

// Flags and small numbers ("0", "1", "14") make up many values; they share static strings
// instead of one allocation each.
QString DecodeValue(const char16_t* p, qsizetype n)
{
    qsizetype b = 0, e = n;
    while (b < e && IsTrimmed(p[b])) ++b;
    while (e > b && IsTrimmed(p[e - 1])) --e;
    const qsizetype len = e - b;
    // Takes only one or two digits after trimming; anything else, such as "-1" or "100", goes
    // through DecodeRange.
    if (len >= 1 && len <= 2 && p[b] >= u'0' && p[b] <= u'9' && (len == 1 || (p[b + 1] >= u'0' && p[b + 1] <= u'9'))) {
        static const QString* const kSmall = [] {
            // Slots 0 to 9 hold "0" to "9", slots 10 to 109 hold "00" to "99". So "7" is slot 7
            // and "07" is slot 10 + 0 * 10 + 7 = 17, and the two spellings stay distinct. The
            // table is built once and not freed, so its strings outlive the nodes that share them.
            auto* t = new QString[110];
            for (int i = 0; i < 10; ++i) t[i] = QString::number(i);
            for (int i = 0; i < 100; ++i) t[10 + i] = QStringLiteral("%1%2").arg(i / 10).arg(i % 10);
            return t;
        }();
        return len == 1 ? kSmall[p[b] - u'0'] : kSmall[10 + (p[b] - u'0') * 10 + (p[b + 1] - u'0')];
    }
    return DecodeRange(p + b, len);
}

// Names repeat throughout a document; equal names share one string instead of one allocation each.
class NameCache {
public:
    // Looks a name up by hash and then by content, and stores it on first sight. An empty name is
    // answered before the table is used, because a null name marks a free slot.
    QString Get(const char16_t* p, qsizetype n)
    {
        if (n == 0) return QString();
        // Long names are copied without being cached, which bounds the work of hashing and
        // comparing.
        if (n > 64) return QString(reinterpret_cast<const QChar*>(p), n);
        uint32_t h = 2166136261u;
        for (qsizetype i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
        // Looks at up to eight neighbouring slots. If all of them hold other names, the name is
        // copied without being cached; the result is equal, just not shared.
        for (uint32_t probe = 0; probe < 8; ++probe) {
            Slot& s = FSlots[(h + probe) & (kSlots - 1)];
            if (s.name.isNull()) {
                s.hash = h;
                s.name = QString(reinterpret_cast<const QChar*>(p), n);
                return s.name;
            }
            if (s.hash == h && s.name.size() == n &&
                std::char_traits<char16_t>::compare(reinterpret_cast<const char16_t*>(s.name.utf16()), p,
                                                    static_cast<size_t>(n)) == 0)
                return s.name;
        }
        return QString(reinterpret_cast<const QChar*>(p), n);
    }

private:
    // Has to be a power of two, since kSlots - 1 serves as the bit mask for the slot index.
    static constexpr uint32_t kSlots = 1024;
    struct Slot { uint32_t hash = 0; QString name; };
    Slot FSlots[kSlots];
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Lists and nodes

// Storage of one parse: nodes and their child and attribute arrays come from a few large
// blocks instead of one allocation each. Only descendants of Root live here, so a Clear (which
// frees them all) may release it.
#if defined(__SANITIZE_ADDRESS__)
#define FL_XML_POOL_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FL_XML_POOL_CHECKED 1
#endif
#endif

// Hands out memory by moving a pointer through a block; single pieces are not given back. An array
// that grows therefore leaves its old storage unused until Reset, which is why Parse sizes arrays
// exactly before filling them.
class TXmlNodePool : public std::pmr::memory_resource {
public:
    TXmlNodePool() = default;
    TXmlNodePool(const TXmlNodePool&) = delete;
    TXmlNodePool& operator=(const TXmlNodePool&) = delete;
    ~TXmlNodePool() override { Reset(); }

    TXmlNode* New()
    {
        // The node passes the pool on to its child and attribute lists, so their arrays come from
        // the same blocks.
        auto* n = new (do_allocate(sizeof(TXmlNode), alignof(TXmlNode))) TXmlNode(nullptr, this);
        // Tells FreeNodes to run only the destructor, since the memory belongs to a block.
        n->FPooled = true;
        return n;
    }
    // Releases the memory without running any node's destructor. The nodes must already be
    // destroyed, or the strings they hold would leak and their values would stay unwiped.
    void Reset()
    {
#ifdef FL_XML_POOL_CHECKED
        for (const auto& [b, size] : FBlocks) ::operator delete(b, std::align_val_t(kCheckedAlignment));
#else
        for (const auto& [b, size] : FBlocks) ::munmap(b, size);
#endif
        // With no blocks left, the next document starts with a small first block again.
        FBlocks.clear();
        FNext = FEnd = nullptr;
    }

private:
    // Blocks of 2 MiB, mapped with transparent huge pages where the system allows: a large
    // document then costs a few hundred page faults instead of tens of thousands.
    static constexpr size_t kBlockSize = 2 * 1024 * 1024;
    static constexpr size_t kFirstBlockSize = 64 * 1024;

    // Used for both the allocation and the release, because an aligned delete needs the alignment
    // of its new.
    static constexpr size_t kCheckedAlignment = 64;

    void* do_allocate(size_t bytes, size_t alignment) override
    {
#ifdef FL_XML_POOL_CHECKED
        // Under AddressSanitizer every node and array is an allocation of its own: a read past
        // one is caught, and a fuzzer does not spend its time mapping and unmapping blocks.
        if (alignment > kCheckedAlignment) throw std::bad_alloc();
        void* b = ::operator new(bytes, std::align_val_t(kCheckedAlignment));
        FBlocks.emplace_back(b, bytes);
        return b;
#endif
        // Rounds the next free address up to the alignment, a power of two: 0x1001 with alignment
        // 8 gives 0x1008.
        auto p = reinterpret_cast<uintptr_t>(FNext);
        p = (p + alignment - 1) & ~(uintptr_t(alignment) - 1);
        if (!FNext || p + bytes > reinterpret_cast<uintptr_t>(FEnd)) {
            // Small documents (settings, packets) stay within one small first block.
            const size_t blockSize = FBlocks.empty() ? kFirstBlockSize : kBlockSize;
            // A request above a quarter of the block size, 16 KiB at first and 512 KiB later, gets
            // a mapping of its own. The current block stays in use, so a large array does not
            // waste the rest of it.
            if (bytes > blockSize / 4) return Own(bytes);
            auto* block = static_cast<char*>(Own(blockSize));
            FNext = block;
            FEnd = block + blockSize;
            // Computed again, because p still referred to the old block.
            p = (reinterpret_cast<uintptr_t>(FNext) + alignment - 1) & ~(uintptr_t(alignment) - 1);
        }
        FNext = reinterpret_cast<char*>(p + bytes);
        return reinterpret_cast<void*>(p);
    }
    // Does nothing, so vectors may release their arrays in any order; the memory comes back with
    // Reset.
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    void* Own(size_t bytes)
    {
        void* b = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (b == MAP_FAILED) throw std::bad_alloc();
        // Only a hint: the result is ignored, and the block works with ordinary pages as well.
        if (bytes >= kBlockSize) ::madvise(b, bytes, MADV_HUGEPAGE);
        // The size is kept because munmap needs it.
        FBlocks.emplace_back(b, bytes);
        return b;
    }

    std::vector<std::pair<void*, size_t>> FBlocks;
    char* FNext = nullptr;
    char* FEnd = nullptr;
};

TXmlAttributeList::~TXmlAttributeList()
{
    // The values are overwritten before the strings release their buffers.
    for (TXmlAttribute& a : FItems) WipeText(a.Value);
}

TXmlAttributeList& TXmlAttributeList::operator=(const TXmlAttributeList& other)
{
    // Without this test, a self-assignment would clear the list and then copy nothing.
    if (this != &other) {
        Clear();
        FItems.assign(other.FItems.begin(), other.FItems.end());
    }
    return *this;
}

// The returned pointer points into the list's own array, so a later Add or Delete may invalidate
// it.
TXmlAttribute* TXmlAttributeList::Add()
{
    FItems.emplace_back();
    return &FItems.back();
}

TXmlAttribute* TXmlAttributeList::Add(const QString& name, const QString& value)
{
    FItems.emplace_back(name, value);
    return &FItems.back();
}

void TXmlAttributeList::Delete(int index)
{
    // at throws for an index out of range, a negative one included, before erase is reached. The
    // wipe comes first because erase moves the following items over this one.
    WipeText(FItems.at(static_cast<size_t>(index)).Value);
    FItems.erase(FItems.begin() + index);
}

void TXmlAttributeList::Clear()
{
    for (TXmlAttribute& a : FItems) WipeText(a.Value);
    FItems.clear();
}

// Returns the first attribute whose name matches without regard to ASCII case, or null.
TXmlAttribute* TXmlAttributeList::Find(QStringView attrName)
{
    for (TXmlAttribute& a : FItems)
        if (SameNameNoCase(a.Name, attrName)) return &a;
    return nullptr;
}

const TXmlAttribute* TXmlAttributeList::Find(QStringView attrName) const
{
    // The cast only reuses the search above, which changes nothing.
    return const_cast<TXmlAttributeList*>(this)->Find(attrName);
}

TXmlNodeList::~TXmlNodeList() { Clear(); }

// Takes over the nodes and frees them with their whole subtrees. The caller has already removed
// them from its list, so no list refers to a freed node.
void TXmlNodeList::FreeNodes(std::vector<TXmlNode*>&& nodes)
{
    // Iterative, so that no depth of nesting can exhaust the stack.
    std::vector<TXmlNode*> stack(std::move(nodes));
    while (!stack.empty()) {
        TXmlNode* n = stack.back();
        stack.pop_back();
        auto& kids = n->FChildNodes.FItems;
        stack.insert(stack.end(), kids.begin(), kids.end());
        // Emptied before the node is destroyed: its destructor then finds no children and does not
        // start another descent.
        kids.clear();
        // A tree can mix both sorts, because nodes made by Parse are pooled while those made by
        // Add are not.
        if (n->FPooled) n->~TXmlNode();
        else delete n;
    }
}

TXmlNode* TXmlNodeList::Add()
{
    // The constructor takes the parent from the owner of this list.
    auto* n = new TXmlNode(this);
    FItems.push_back(n);
    return n;
}

void TXmlNodeList::SetItem(int index, const TXmlNode& value)
{
    // Copies into the existing node, so pointers to it stay valid and its parent does not change.
    TXmlNode* target = FItems.at(static_cast<size_t>(index));
    if (target != &value) target->Assign(value);
}

void TXmlNodeList::Delete(int index)
{
    std::vector<TXmlNode*> one{FItems.at(static_cast<size_t>(index))};
    // Taken out of the list before it is freed.
    FItems.erase(FItems.begin() + index);
    FreeNodes(std::move(one));
}

void TXmlNodeList::Clear()
{
    if (FItems.empty()) return;
    std::vector<TXmlNode*> all(FItems.begin(), FItems.end());
    FItems.clear();
    FreeNodes(std::move(all));
}

// Searches the direct children only, in document order, and returns the first match or null.
TXmlNode* TXmlNodeList::Find(QStringView nodeName) const
{
    for (TXmlNode* n : FItems)
        if (SameNameNoCase(n->Name, nodeName)) return n;
    return nullptr;
}

// A node made without a collection has no parent; Parse fills in FParent itself for pooled nodes.
TXmlNode::TXmlNode(TXmlNodeList* collection, std::pmr::memory_resource* resource)
    : FChildNodes(this, resource), FAttributes(resource), FParent(collection ? collection->FOwner : nullptr)
{
}

TXmlNode::~TXmlNode()
{
    WipeText(Value);
    // FChildNodes frees the subtree iteratively.
}

TXmlNode* TXmlNode::AddChild(const QString& name)
{
    TXmlNode* n = FChildNodes.Add();
    n->Name = name;
    return n;
}

// A missing child and a child without text both give an empty string; use Find to tell them apart.
QString TXmlNode::GetChildValue(QStringView childName) const
{
    const TXmlNode* n = FChildNodes.Find(childName);
    return n ? n->Value : QString();
}

QString TXmlNode::GetAttribute(QStringView attrName) const
{
    const TXmlAttribute* a = FAttributes.Find(attrName);
    return a ? a->Value : QString();
}

void TXmlNode::SetAttribute(const QString& attrName, const QString& value)
{
    // The name is found without regard to ASCII case, and an existing attribute takes over the new
    // spelling: setting "id" where "ID" exists leaves one attribute named "id".
    TXmlAttribute* a = FAttributes.Find(attrName);
    if (!a) a = FAttributes.Add();
    a->Name = attrName;
    a->Value = value;
}

void TXmlNode::Assign(const TXmlNode& source)
{
    if (&source == this) return;
    // A copy of a subtree into itself would never end; copy from a detached snapshot then.
    for (const TXmlNode* p = FParent; p; p = p->FParent)
        if (p == &source) {
            // The snapshot has no parent and is no part of either tree, so the two nested calls
            // pass both checks and do not recurse further.
            TXmlNode snapshot;
            snapshot.Assign(source);
            Assign(snapshot);
            return;
        }
    // Here the source lies below this node, and clearing the children would free it before it was
    // copied.
    for (const TXmlNode* p = source.FParent; p; p = p->FParent)
        if (p == this) {
            TXmlNode snapshot;
            snapshot.Assign(source);
            Assign(snapshot);
            return;
        }
    FChildNodes.Clear();
    Name = source.Name;
    Value = source.Value;
    FAttributes = source.FAttributes;
    // Works through pairs of source and target from a list instead of recursing, so deep trees do
    // not exhaust the stack. All children of a pair are added at once, which keeps their order
    // whatever pair comes next.
    std::vector<std::pair<const TXmlNode*, TXmlNode*>> work{{&source, this}};
    while (!work.empty()) {
        auto [from, to] = work.back();
        work.pop_back();
        to->FChildNodes.FItems.reserve(from->FChildNodes.FItems.size());
        for (const TXmlNode* c : from->FChildNodes.FItems) {
            TXmlNode* n = to->FChildNodes.Add();
            n->Name = c->Name;
            n->Value = c->Value;
            n->FAttributes = c->FAttributes;
            if (!c->FChildNodes.FItems.empty()) work.emplace_back(c, n);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Parser

TXmlParser::TXmlParser() : FPool(new TXmlNodePool), FRoot(new TXmlNode), FHeader(new TXmlNode)
{
    FHeader->Name = QStringLiteral("?xml");
    FHeader->SetAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
}

// The nodes go before the pool, because the descendants of the root lie in its blocks.
TXmlParser::~TXmlParser()
{
    WipeText(FText);
    delete FRoot;
    delete FHeader;
    delete FPool;
}

void TXmlParser::Clear()
{
    // Destroying the children has to come before the pool's Reset, which takes their memory away.
    FRoot->FChildNodes.Clear();
    FHeader->FChildNodes.Clear();
    FPool->Reset();
    WipeText(FText);
    FText = QString();
}

// Drops the text but keeps the tree, whose strings are copies and do not point into it.
// SaveToStream has nothing to write afterwards.
void TXmlParser::SecureClear()
{
    WipeText(FText);
    FText = QString();
}

void TXmlParser::LoadText(const QString& text)
{
    Clear();
    // Shares the caller's buffer. While the caller still holds it, WipeText leaves it untouched.
    FText = text;
    Parse();
}

namespace {

// A large text buffer not yet touched gets huge pages where the system allows: it then faults
// in a few hundred pages instead of tens of thousands.
QString NewLargeText(qsizetype units)
{
    // The characters are not initialised; the caller has to fill them all or cut the string.
    QString out(units, Qt::Uninitialized);
    const auto begin = reinterpret_cast<uintptr_t>(out.data());
    const uintptr_t huge = 2 * 1024 * 1024;
    // Start is rounded up and end down, so the hint covers only whole 2 MiB pages inside the
    // buffer. A buffer from 3 MiB to 8 MiB gets the hint for 4 MiB to 8 MiB.
    const uintptr_t from = (begin + huge - 1) & ~(huge - 1);
    const uintptr_t to = (begin + static_cast<uintptr_t>(units) * 2) & ~(huge - 1);
    if (units >= (2 << 20) && to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    return out;
}

void DecodeUtf8(QString& out, QByteArrayView bytes)
{
    // Below 4 MiB the plain conversion is used, as the hint for huge pages would not apply anyway.
    if (bytes.size() < (4 << 20)) {
        out = QString::fromUtf8(bytes);
        return;
    }
    // One unit per byte is enough room for the characters: one to three bytes give one unit, and
    // four bytes give two. truncate then cuts the unused rest.
    out = NewLargeText(bytes.size());
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QChar* end = decoder.appendToBuffer(out.data(), bytes);
    out.truncate(end - out.constData());
}

} // namespace

// The byte order mark alone chooses the encoding: EF BB BF is UTF-8, FF FE and FE FF are the two
// orders of UTF-16, and no mark means UTF-8. An encoding named in the XML declaration is not
// consulted. The mark does not become part of FText.
void TXmlParser::DecodeBytes(QByteArrayView bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        DecodeUtf8(FText, bytes.sliced(3));
    } else if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const bool le = b[0] == 0xFF;
        // A trailing odd byte is no character.
        const qsizetype units = (n - 2) / 2;
        FText = QString(units, Qt::Uninitialized);
        char16_t* d = reinterpret_cast<char16_t*>(FText.data());
        for (qsizetype i = 0; i < units; ++i) {
            // Little-endian bytes 41 00 and big-endian bytes 00 41 both give 0x0041.
            const unsigned char lo = b[2 + 2 * i + (le ? 0 : 1)], hi = b[2 + 2 * i + (le ? 1 : 0)];
            d[i] = char16_t(lo | (hi << 8));
        }
    } else {
        DecodeUtf8(FText, bytes);
    }
}

void TXmlParser::LoadFromBytes(QByteArrayView bytes)
{
    Clear();
    DecodeBytes(bytes);
    Parse();
}

// A positive size limits how much is read; zero or less means everything that is left.
void TXmlParser::LoadFromStream(QIODevice& stream, qint64 size)
{
    QByteArray bytes;
    // A sequential device such as a pipe has no usable size or position, so the rest cannot be
    // calculated.
    if (stream.isSequential()) {
        bytes = size > 0 ? stream.read(size) : stream.readAll();
    } else {
        const qint64 remaining = std::max<qint64>(0, stream.size() - stream.pos());
        const qint64 want = (size > 0 && size < remaining) ? size : remaining;
        if (want < std::numeric_limits<qsizetype>::max()) bytes = stream.read(want);
    }
    Clear();
    DecodeBytes(bytes);
    // The raw bytes hold the same content as FText, so they are overwritten once decoded.
    fl::SecureWipe(bytes);
    Parse();
}

void TXmlParser::LoadFromFile(const QString& fileName)
{
    QFile f(fileName);
    // Fails before Clear is reached, so the document loaded earlier stays in place.
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(LangText("Model", "txtCannotOpenFile").arg(fileName, f.errorString()));
    LoadFromStream(f, 0);
}

void TXmlParser::SaveToStream(QIODevice& stream) const
{
    QByteArray bytes = FText.toUtf8();
    const qint64 written = stream.write(bytes);
    // Compared before the bytes are cleared, and cleared before the exception, so the copy is
    // wiped after a failed write too.
    const bool complete = written == bytes.size();
    fl::SecureClear(bytes);
    if (!complete) throw Exception(QStringLiteral("Stream write error"));
}

void TXmlParser::SaveToFile(const QString& fileName) const
{
    QFile f(fileName);
    // An existing file is emptied on opening, before anything is written.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(LangText("Model", "txtCannotCreateFile").arg(fileName, f.errorString()));
    SaveToStream(f);
}

// One pass over FText that raises no syntax errors: at a broken or cut-off place it stops and
// keeps the tree built so far. FText must not change meanwhile, since s points into it.
void TXmlParser::Parse()
{
    const char16_t* s = reinterpret_cast<const char16_t*>(FText.utf16());
    const qsizetype n = FText.size();
    // Gives a position in the whole text, or -1 if the range is empty or does not hold the
    // character.
    auto find = [s, n](char16_t c, qsizetype from, qsizetype to) -> qsizetype {
        if (from >= to) return -1;
        const qsizetype i = QStringView(s + from, to - from).indexOf(QChar(c));
        return i < 0 ? -1 : from + i;
    };

    NameCache names;
    std::vector<TXmlAttribute> attrs;
    // Children of the open elements wait here and move into their parent's list with one exact
    // allocation when it closes (or when the parse ends).
    std::vector<TXmlNode*> pending;
    std::vector<size_t> levelStart;
    // In <a><b/><c><d/></c></a>, pending holds b, c, d when </c> comes, and the start stored for c
    // is 2. So c receives d, pending shrinks to b, c, and </a> hands these to a.
    auto close = [&](TXmlNode* node) {
        const size_t start = levelStart.back();
        levelStart.pop_back();
        if (pending.size() > start) {
            node->FChildNodes.FItems.assign(pending.begin() + static_cast<std::ptrdiff_t>(start), pending.end());
            pending.resize(start);
        }
    };
    TXmlNode* current = nullptr;
    bool rootSeen = false;
    bool collecting = false;
    qsizetype pos = 0;

    for (;;) {
        // Element text is what directly follows a start tag, up to the next "<". An end tag does
        // not set the flag, so text behind it is passed over.
        if (collecting) {
            const qsizetype lt = find(u'<', pos, n);
            if (lt < 0) break;
            if (current) current->Value = KeepTextBlanks ? DecodeExact(s + pos, lt - pos) : DecodeValue(s + pos, lt - pos);
            collecting = false;
            pos = lt;
        }
        const qsizetype lt = find(u'<', pos, n);
        if (lt < 0) break;
        pos = lt + 1;

        // Comments may hold ">" and quotes; they and CDATA sections are skipped whole.
        if (n - pos >= 3 && s[pos] == u'!' && s[pos + 1] == u'-' && s[pos + 2] == u'-') {
            const qsizetype end = QStringView(s + pos + 3, n - pos - 3).indexOf(u"-->");
            if (end < 0) break;
            pos = pos + 3 + end + 3;
            continue;
        }
        if (n - pos >= 8 && QStringView(s + pos, 8) == u"![CDATA[") {
            const qsizetype end = QStringView(s + pos + 8, n - pos - 8).indexOf(u"]]>");
            if (end < 0) break;
            pos = pos + 8 + end + 3;
            continue;
        }

        // The tag runs to the next ">" outside double quotes; a tag cut off by the end is dropped.
        qsizetype gt = pos;
        for (bool quoted = false; gt < n; ++gt) {
            const char16_t c = s[gt];
            if (c == u'"') quoted = !quoted;
            else if (c == u'>' && !quoted) break;
        }
        if (gt >= n) break;
        const char16_t* tag = s + pos;
        qsizetype len = gt - pos;
        pos = gt + 1;

        // An end tag closes the innermost open element; its name is not compared. One without an
        // open element is ignored.
        if (len > 0 && tag[0] == u'/') {
            if (current) {
                close(current);
                current = current->FParent;
            }
            continue;
        }
        const bool declaration = len >= 4 && tag[0] == u'?' && FoldAscii(tag[1]) == u'x' &&
                                 FoldAscii(tag[2]) == u'm' && FoldAscii(tag[3]) == u'l';
        // Other processing instructions and declarations (DOCTYPE) carry nothing we read.
        if (!declaration && len > 0 && (tag[0] == u'?' || tag[0] == u'!')) continue;
        if (!declaration) {
            // A second top-level element ends the document; so does nesting beyond reason.
            if (!current && rootSeen) break;
            if (levelStart.size() >= static_cast<size_t>(MaxDepth)) break;
        }
        // The slash is cut off here so that it does not become part of the name in <b/>.
        const bool empty = len > 0 && tag[len - 1] == u'/';
        if (empty) --len;

        qsizetype nameEnd = 0;
        while (nameEnd < len && !IsBlank(tag[nameEnd])) ++nameEnd;
        qsizetype nb = 0, ne = nameEnd;
        while (nb < ne && IsTrimmed(tag[nb])) ++nb;
        while (ne > nb && IsTrimmed(tag[ne - 1])) --ne;

        // Attributes: from each blank, the name up to the next "=", the value between the next
        // two double quotes; the scan goes on after the closing quote.
        attrs.clear();
        // Cleared when no quote is left in the tag. Later attributes then get no value, and the
        // rest is not searched again for each of them.
        bool quotesLeft = true;
        // In the tag b id="7" the scan starts at the blank at 1 and finds "=" at 4, so the name is
        // at 2 to 3. The quotes are at 5 and 7, which gives the value 7, and the scan goes on at
        // 8.
        for (qsizetype i = nameEnd; i < len;) {
            qsizetype eq = i + 1;
            while (eq < len && tag[eq] != u'=') ++eq;
            if (eq >= len) break;
            qsizetype ab = i + 1, ae = eq;
            while (ab < ae && IsTrimmed(tag[ab])) ++ab;
            while (ae > ab && IsTrimmed(tag[ae - 1])) --ae;
            TXmlAttribute& a = attrs.emplace_back();
            a.Name = names.Get(tag + ab, ae - ab);
            qsizetype next = eq + 1;
            if (quotesLeft) {
                qsizetype q1 = eq + 1;
                while (q1 < len && tag[q1] != u'"') ++q1;
                if (q1 >= len) {
                    quotesLeft = false;
                } else {
                    qsizetype q2 = q1 + 1;
                    while (q2 < len && tag[q2] != u'"') ++q2;
                    a.Value = DecodeValue(tag + q1 + 1, q2 - q1 - 1);
                    next = q2 + 1;
                }
            }
            i = next;
            while (i < len && !IsBlank(tag[i])) ++i;
        }

        // Root and Header stay outside the pool: they outlive a Clear.
        TXmlNode* node = (declaration || !current) ? new TXmlNode : FPool->New();
        node->Name = names.Get(tag + nb, ne - nb);
        if (!attrs.empty()) {
            // The attributes are moved in after one exact reservation; attrs itself is reused for
            // the next tag.
            node->FAttributes.FItems.reserve(attrs.size());
            for (TXmlAttribute& a : attrs) node->FAttributes.FItems.push_back(std::move(a));
        }

        // The declaration replaces the header and stays out of the tree. It is neither opened nor
        // followed by text to collect.
        if (declaration) {
            delete FHeader;
            FHeader = node;
            continue;
        }
        if (!current) {
            delete FRoot;
            FRoot = node;
            rootSeen = true;
        } else {
            // Set by hand, because a pooled node is made without a collection. The child list of
            // the parent is filled only when it closes.
            node->FParent = current;
            pending.push_back(node);
        }
        if (!empty) {
            current = node;
            // Taken after the node itself was added to pending, so its children start right behind
            // it.
            levelStart.push_back(pending.size());
        }
        collecting = true;
    }
    // Elements left open by a cut document keep what they got.
    for (; current; current = current->FParent) close(current);
}

namespace {

// The writer walks the tree twice: once to count the characters, once to write them into a
// buffer of exactly that size.
struct CountSink {
    // Has to count exactly what WriteSink writes, since that one writes without checking for room.
    // A change to one of them needs the same change in the other.
    qsizetype n = 0;
    void Put(char16_t) { ++n; }
    void Put(QStringView v) { n += v.size(); }
    void PutEncoded(QStringView v)
    {
        const QStringView t = XmlTrimmed(v);
        n += t.size();
        for (QChar ch : t) {
            const char16_t c = ch.unicode();
            // The five characters to be escaped are all at or below ">", so most letters are done
            // after one comparison.
            if (c > u'>') continue;
            // Adds the extra length only: "&amp;" has 5 units, of which 1 is already counted. For
            // a<b this gives 3 + 3 = 6, the length of a&lt;b.
            if (c == u'&') n += 4;
            else if (c == u'<' || c == u'>') n += 3;
            else if (c == u'\'' || c == u'"') n += 5;
        }
    }
};

struct WriteSink {
    char16_t* p;
    void Put(char16_t c) { *p++ = c; }
    void Put(QStringView v) { Raw(reinterpret_cast<const char16_t*>(v.utf16()), v.size()); }
    void Raw(const char16_t* s, qsizetype len)
    {
        // Also keeps memcpy from being called with the null pointer an empty view may have.
        if (len <= 0) return;
        std::memcpy(p, s, static_cast<size_t>(len) * sizeof(char16_t));
        p += len;
    }
    void PutEncoded(QStringView v)
    {
        const QStringView t = XmlTrimmed(v);
        const char16_t* s = reinterpret_cast<const char16_t*>(t.utf16());
        const qsizetype n = t.size();
        qsizetype start = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = s[i];
            if (c > u'>') continue;
            const char16_t* entity = nullptr;
            qsizetype len = 0;
            switch (c) {
            case u'&': entity = u"&amp;"; len = 5; break;
            case u'<': entity = u"&lt;"; len = 4; break;
            case u'>': entity = u"&gt;"; len = 4; break;
            case u'\'': entity = u"&apos;"; len = 6; break;
            case u'"': entity = u"&quot;"; len = 6; break;
            default: continue;
            }
            // Copies the run before the special character, then its entity; start marks what is
            // still to be copied.
            Raw(s + start, i - start);
            Raw(entity, len);
            start = i + 1;
        }
        Raw(s + start, n - start);
    }
};

template <typename Sink>
void WriteTree(const TXmlNode* root, Sink& sink)
{
    sink.Put(QStringView(u"<?xml version=\"1.0\"?>\r\n"));
    // Writes the value directly behind the start tag and before the children, which is where Parse
    // looks for it. Names are written as they are, without escaping.
    auto open = [&sink](const TXmlNode* n) {
        sink.Put(u'<');
        sink.Put(n->Name);
        for (const TXmlAttribute& a : n->Attributes()) {
            sink.Put(u' ');
            sink.Put(a.Name);
            sink.Put(u'=');
            sink.Put(u'"');
            sink.PutEncoded(a.Value);
            sink.Put(u'"');
        }
        sink.Put(u'>');
        sink.PutEncoded(n->Value);
    };
    // next is the index of the child to visit. The explicit stack replaces recursion, so the depth
    // of the tree is not limited by the call stack.
    struct Frame { const TXmlNode* node; int next; };
    std::vector<Frame> stack;
    open(root);
    stack.push_back({root, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const auto& kids = f.node->ChildNodes();
        if (f.next < kids.Count()) {
            // f.next is advanced before push_back, which may move the frames and invalidate f.
            const TXmlNode* c = kids.GetItem(f.next++);
            open(c);
            stack.push_back({c, 0});
        } else {
            // A node without children is also written with an end tag, as <a></a>.
            sink.Put(u'<');
            sink.Put(u'/');
            sink.Put(f.node->Name);
            sink.Put(u'>');
            stack.pop_back();
        }
    }
}

} // namespace

QString TXmlParser::GetText() const
{
    try {
        CountSink count;
        WriteTree(FRoot, count);
        QString out = NewLargeText(count.n);
        WriteSink write{reinterpret_cast<char16_t*>(out.data())};
        WriteTree(FRoot, write);
        return out;
    } catch (...) {
        // An exception on the way, such as lack of memory, gives an empty string.
        return QString();
    }
}

// ---------------------------------------------------------------------------------------------
// Escaping

QStringView XmlTrimmed(QStringView text)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype b = 0, e = text.size();
    while (b < e && IsTrimmed(p[b])) ++b;
    while (e > b && IsTrimmed(p[e - 1])) --e;
    // A view into the caller's text, valid only as long as that text is.
    return text.sliced(b, e - b);
}

void AppendXmlEncoded(QString& out, QStringView text) { AppendXmlEncodedExact(out, XmlTrimmed(text)); }

// Escapes without trimming and appends to out. The view must not point into out, whose buffer may
// move while it grows.
void AppendXmlEncodedExact(QString& out, QStringView t)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(t.utf16());
    const qsizetype n = t.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c > u'>' || (c != u'&' && c != u'<' && c != u'>' && c != u'\'' && c != u'"')) continue;
        out.append(reinterpret_cast<const QChar*>(p + start), i - start);
        switch (c) {
        case u'&': out.append(QLatin1StringView("&amp;")); break;
        case u'<': out.append(QLatin1StringView("&lt;")); break;
        case u'>': out.append(QLatin1StringView("&gt;")); break;
        case u'\'': out.append(QLatin1StringView("&apos;")); break;
        default: out.append(QLatin1StringView("&quot;")); break;
        }
        start = i + 1;
    }
    out.append(reinterpret_cast<const QChar*>(p + start), n - start);
}

QString XmlEncodeText(QStringView text)
{
    QString out;
    AppendXmlEncoded(out, text);
    return out;
}

// Trims as well as decodes: " a &amp; b " gives "a & b".
QString XmlDecodeText(QStringView text)
{
    return DecodeRange(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

// ---------------------------------------------------------------------------------------------
// Numbers and variants

QString FloatToStr(double value, const TFormatSettings& settings)
{
    return fl::FloatToStrGeneral(value, QChar(settings.DecimalSeparator));
}

// The settings are not used; how the text is read depends on fl::TryStrToFloat alone.
bool TryStrToFloat(QStringView text, double& value, const TFormatSettings&)
{
    return fl::TryStrToFloat(text, value);
}

double StrToFloatDef(QStringView text, double defaultValue, const TFormatSettings&)
{
    return fl::StrToFloatDef(text, defaultValue);
}

namespace {

bool IsNullVariant(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Bool is left out on purpose of the callers' order: the integer and float conversions turn true
// into -1, not into 1.
bool IsNumericVariant(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Char: case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

} // namespace

QString VariantToStrDef(const QVariant& value, const QString& defaultValue)
{
    if (IsNullVariant(value)) return defaultValue;
    // Floating-point values take the separator of CommaFormatSettings and not the form QVariant
    // would choose.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return FloatToStr(value.toDouble(), CommaFormatSettings);
    // Written with a capital letter, whereas QVariant's own text would be "true" or "false".
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (!value.canConvert<QString>()) return defaultValue;
    return value.toString();
}

bool VariantToBoolDef(const QVariant& value, bool defaultValue)
{
    if (IsNullVariant(value)) return defaultValue;
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (IsNumericVariant(value)) return value.toDouble() != 0;
    // Text is tried as true or false in any case, then as a whole number, then as a fraction. "2"
    // gives true, and text that fits none gives the default.
    const QString t = value.toString().trimmed();
    if (t.compare(QLatin1StringView("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1StringView("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const qlonglong i = t.toLongLong(&ok);
    if (ok) return i != 0;
    double d = 0;
    if (fl::TryStrToFloat(t, d)) return d != 0;
    return defaultValue;
}

int VariantToIntDef(const QVariant& value, int defaultValue)
{
    if (IsNullVariant(value)) return defaultValue;
    double d = 0;
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? -1 : 0;
    if (IsNumericVariant(value)) {
        d = value.toDouble();
    } else {
        const QString t = value.toString().trimmed();
        bool ok = false;
        // Whole numbers are read as integers first and checked against the range of int before the
        // cast.
        const qlonglong i = t.toLongLong(&ok);
        if (ok) {
            if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return defaultValue;
            return static_cast<int>(i);
        }
        if (!fl::TryStrToFloat(t, d)) return defaultValue;
    }
    // Fractions round half to even, as variant conversions do.
    d = std::nearbyint(d);
    // 2.5 has become 2 and 3.5 has become 4 by now. The range is checked after rounding and before
    // the cast, which would be undefined for NaN or a value that does not fit.
    if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return defaultValue;
    return static_cast<int>(d);
}

double VariantToFloatDef(const QVariant& value, double defaultValue)
{
    if (IsNullVariant(value)) return defaultValue;
    if (IsNumericVariant(value)) return value.toDouble();
    // True is -1 here, as in VariantToIntDef.
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? -1 : 0;
    double d = 0;
    return fl::TryStrToFloat(value.toString(), d) ? d : defaultValue;
}
