// The XML database container (".frld") and the entry and folder elements inside it: reading.
//
// Reading works on the UTF-8 bytes in place: the header and the small sections become small
// trees, while the entry lists are read element by element straight into the model, so a large
// database never exists as a whole document tree. Writing is in flPassFileXmlWriter.cpp.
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
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <thread>
#include <type_traits>
#include <zlib.h>

namespace {

using flPassFileXml::AdviseHugePages;

// Bounds the recursion between ReadList and ReadFolder, so that the nesting in a file does not
// decide how much stack is used. Folders at depths 0 to 255 are read; one at depth 256 is skipped
// with all it holds.
constexpr int kMaxFolderDepth = 256;
// The same bound for the trees of FillNode: a node at this depth keeps its name, attributes and
// text, but its children are skipped.
constexpr int kMaxTreeDepth = 64;

[[noreturn]] void InvalidFormat()
{
    throw EInvalidFileFormat(LangText("Model", "txtInvalidFileFormat"));
}

// Stands for decrypted data that makes no sense as well as for a failed decryption: a wrong key
// yields noise, which cannot be told from a damaged file.
[[noreturn]] void InvalidPassword()
{
    throw EInvalidPassword(QStringLiteral("Invalid password."));
}

// ---- value texts -------------------------------------------------------------------------

inline bool IsTrimmedByte(char c)
{
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character without the cast.
    return static_cast<unsigned char>(c) <= 0x20;
}

// Narrows the view without copying, so the result lives no longer than the bytes it was made from.
// Input of blanks alone gives an empty view.
QByteArrayView TrimBytes(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && IsTrimmedByte(v[b]))
        ++b;
    while (e > b && IsTrimmedByte(v[e - 1]))
        --e;
    return v.sliced(b, e - b);
}

// Trimmed, the five entities decoded: what the program's parser makes of a text.
QString DecodeText(QByteArrayView raw)
{
    const QByteArrayView v = TrimBytes(raw);
    if (v.isEmpty())
        return QString();
    QString s = QString::fromUtf8(v);
    // Texts without an ampersand hold no entities and are spared the second pass.
    if (v.contains('&'))
        s = XmlDecodeText(s);
    return s;
}

// Only the name is lowered, so the literal must be given in lower case; a capital letter in it
// could not match.
bool SameName(QByteArrayView name, const char* literal)
{
    const qsizetype n = static_cast<qsizetype>(std::strlen(literal));
    if (name.size() != n)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        if (c != literal[i])
            return false;
    }
    return true;
}

// Takes true and false in any case, and numbers, where anything but zero is true: "2" gives true
// and "0" false. Empty or other text, such as "yes", gives the default.
bool BoolText(QStringView s, bool defaultValue)
{
    s = s.trimmed();
    if (s.isEmpty())
        return defaultValue;
    if (s.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (s.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const qlonglong v = s.toLongLong(&ok);
    return ok ? v != 0 : defaultValue;
}

// Text that is not a whole number, or one beyond 64 bits, gives the default.
int64_t IntText(QStringView s, int64_t defaultValue)
{
    bool ok = false;
    const qlonglong v = s.trimmed().toLongLong(&ok);
    return ok ? v : defaultValue;
}

// Integers straight from the bytes; anything unusual goes the text way.
int64_t IntBytes(QByteArrayView raw, int64_t defaultValue)
{
    const QByteArrayView v = TrimBytes(raw);
    if (v.isEmpty())
        return defaultValue;
    int64_t value = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), value);
    // The number counts only if it uses up the whole text. "42" does; from_chars refuses the sign
    // in "+42", which then goes through IntText and still gives 42.
    if (r.ec == std::errc() && r.ptr == v.data() + v.size())
        return value;
    return IntText(DecodeText(v), defaultValue);
}

bool BoolBytes(QByteArrayView raw, bool defaultValue)
{
    const QByteArrayView v = TrimBytes(raw);
    // The plain forms "0" and "1" are settled here without making a QString.
    if (v.size() == 1 && (v[0] == '0' || v[0] == '1'))
        return v[0] == '1';
    return BoolText(DecodeText(v), defaultValue);
}

TDateTime DateBytes(QByteArrayView raw, TDateTime defaultValue)
{
    const QByteArrayView v = TrimBytes(raw);
    if (v.isEmpty())
        return defaultValue;
    // A date is a short number: widened on the stack, not in a text of its own per entry.
    char16_t wide[64];
    // Up to 64 bytes fit the array, and longer text takes the heap with the same result. Both ways
    // widen byte by byte as Latin-1 and leave entities undecoded; the unsigned cast keeps high
    // bytes from being sign-extended.
    if (v.size() <= static_cast<qsizetype>(std::size(wide))) {
        for (qsizetype i = 0; i < v.size(); ++i)
            wide[i] = static_cast<unsigned char>(v[i]);
        return XmlToDateTime(QStringView(wide, v.size()), defaultValue);
    }
    return XmlToDateTime(QString::fromLatin1(v.data(), v.size()), defaultValue);
}


// ---- inflating on demand -----------------------------------------------------------------

// The inflated document in a window that the reader extends as it goes: what it has read is
// dropped and wiped, so the plain text never exists whole and its pages are used again.
//
// A large stream is inflated on a second thread a few pieces ahead of the reader. The pieces go
// round a small ring, so that their pages stay warm, and each is wiped once it is copied into the
// window. The reader sees the same text and the same errors at the same places as inflating in
// its own thread: a step that fails hands on nothing of what it made.
class TInflateWindow {
public:
    // The input must stay alive and writable as long as the window does, since compressed bytes
    // are wiped in place once they have been used.
    TInflateWindow(char* in, qsizetype size) : FIn(in), FInSize(size)
    {
        // With 15 window bits zlib expects its own header and checksum around the data and allows
        // the largest history.
        if (inflateInit2(&FZ, 15) != Z_OK)
            throw EZDecompressionError(QStringLiteral("Decompression failed."));
        FZ.next_in = reinterpret_cast<Bytef*>(in);
        FZ.avail_in = static_cast<uInt>(size);
        // Starts from eight times the input, held between 4 KB and 1 MB: 100 bytes would ask for
        // 800 and get 4096, 10 KB get 80 KB, and from 128 KB on it is 1 MB. Grow doubles it when
        // kept text needs more.
        FCap = std::clamp<qsizetype>(size * 8, 4096, kWindow);
        FBuf = static_cast<char*>(std::malloc(static_cast<size_t>(FCap)));
        if (!FBuf) {
            // The destructor does not run for a constructor that throws, so zlib's state is
            // released by hand.
            inflateEnd(&FZ);
            throw std::bad_alloc();
        }
        // Smaller input, a single core or an unknown core count (reported as 0) stays in the
        // reader's thread.
        if (size >= kAheadFrom && std::thread::hardware_concurrency() > 1) {
            // If the ring cannot be allocated or the thread not started, FZ is still untouched and
            // More can inflate by itself.
            try {
                FAhead = std::make_unique<TAhead>();
                FAhead->Thread = std::thread([this] { InflateAhead(); });
            } catch (...) {
                FAhead.reset(); // inflated here instead
            }
        }
    }
    ~TInflateWindow()
    {
        // The thread has to end first, because it works on FZ and the input until then.
        StopAhead();
        WipeMemory(FBuf, static_cast<size_t>(FCap));
        std::free(FBuf);
        inflateEnd(&FZ);
    }
    TInflateWindow(const TInflateWindow&) = delete;
    TInflateWindow& operator=(const TInflateWindow&) = delete;

    char* Data() const { return FBuf; }
    qsizetype Filled() const { return FFilled; }
    // Stream offset of Data()[0].
    qsizetype Dropped() const { return FDropped; }

    // Drops the first keep bytes and inflates more after the rest (which may move). False, with
    // nothing moved, once the stream has ended; a damaged stream raises EZDecompressionError.
    bool More(qsizetype keep)
    {
        if (FDone)
            return false;
        // Slides the live text to the front. With 1000 bytes filled and 900 to drop, 100 bytes
        // move to offset 0, bytes 100 to 999 are wiped and FDropped grows by 900. A place in the
        // buffer plus FDropped therefore remains the same stream offset.
        if (keep > 0) {
            const qsizetype live = FFilled - keep;
            std::memmove(FBuf, FBuf + keep, static_cast<size_t>(live));
            WipeMemory(FBuf + live, static_cast<size_t>(keep));
            FFilled = live;
            FDropped += keep;
        }
        // While the other thread lives FZ belongs to it, so the code below must not run.
        if (FAhead)
            return TakeAhead();
        // Keeps a quarter of the window free, so that a long kept text does not lead to many tiny
        // steps.
        if (FCap - FFilled < FCap / 4)
            Grow();
        for (;;) {
            FZ.next_out = reinterpret_cast<Bytef*>(FBuf + FFilled);
            // zlib counts in 32 bits, so one step is limited to 1 << 30 bytes.
            FZ.avail_out = static_cast<uInt>(std::min<qsizetype>(FCap - FFilled, 1 << 30));
            const uInt before = FZ.avail_out;
            const int rc = inflate(&FZ, Z_NO_FLUSH);
            const qsizetype produced = before - FZ.avail_out;
            FFilled += produced;
            ReleaseInput();
            if (rc == Z_STREAM_END) {
                // True even without new text: the text may have moved.
                FDone = true;
                return true;
            }
            // Z_BUF_ERROR is no damage: zlib says by it that it could make no progress, and the
            // tests below find out whether input or room was missing.
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                throw EZDecompressionError(QStringLiteral("Decompression failed."));
            if (produced > 0)
                return true;
            // Nothing produced and no input left before the end mark means that the stream was
            // cut.
            if (FZ.avail_in == 0)
                throw EZDecompressionError(QStringLiteral("Unexpected end of compressed data."));
            Grow(); // no room left for a single step
        }
    }

    // Inflates and drops the rest: a damaged or cut stream raises as it did before the reader.
    void Finish()
    {
        // Each round drops all that is filled, so the window need not grow. Running to the end
        // also makes zlib check the trailing checksum, which the XML reader may not have reached.
        while (More(FFilled)) {
        }
    }

    // Wipes the input not yet released; all of it is wiped afterwards.
    void WipeInput()
    {
        // Joining the thread hands FReleased back and makes its last value visible here. No
        // reading may follow, as the input is gone afterwards.
        StopAhead();
        WipeMemory(FIn + FReleased, static_cast<size_t>(FInSize - FReleased));
        FReleased = FInSize;
    }

private:
    // Used twice: as the largest starting size of the window, and as the amount of used input that
    // ReleaseInput lets gather before it wipes.
    static constexpr qsizetype kWindow = 1 << 20;
    static constexpr qsizetype kAheadFrom = 256 * 1024;
    static constexpr qsizetype kPiece = 256 * 1024;
    // Four pieces of 256 KB limit the plain text waiting outside the window to 1 MB.
    static constexpr int kPieces = 4;

    // Filled by the inflating thread before Made counts it, then read by the reader until Taken
    // does. End and Error exclude each other, and Error points to a string literal, so nobody has
    // to free it.
    struct TPiece {
        char* Data = nullptr;
        qsizetype Size = 0;
        bool End = false;
        const char* Error = nullptr;
    };
    // The ring: the inflating thread fills Pieces[Next % kPieces] while fewer than kPieces wait.
    struct TAhead {
        TAhead()
        {
            for (size_t i = 0; i < Pieces.size(); ++i) {
                Store[i] = std::make_unique<char[]>(static_cast<size_t>(kPiece));
                Pieces[i].Data = Store[i].get();
            }
        }
        // Covers pieces made ahead but not taken, for instance when parsing stopped early. The
        // thread must have been joined by then, as StopAhead does.
        ~TAhead()
        {
            for (TPiece& p : Pieces)
                WipeMemory(p.Data, static_cast<size_t>(kPiece));
        }
        TAhead(const TAhead&) = delete;
        TAhead& operator=(const TAhead&) = delete;
        std::array<std::unique_ptr<char[]>, kPieces> Store;
        std::array<TPiece, kPieces> Pieces{};
        std::mutex Lock;
        std::condition_variable Changed;
        // Both counters are guarded by Lock and grow only; their difference is the number of
        // waiting pieces, 0 to 4. With Made 6 and Taken 5 the reader's next piece lies in slot 5 %
        // 4 = 1.
        int64_t Made = 0;  // pieces handed on by the inflating thread
        int64_t Taken = 0; // pieces the reader has copied
        bool Stop = false;
        std::thread Thread;
    };

    // The inflating thread: one step of inflate per piece; the last piece carries the end or
    // the error in place of what its step made.
    void InflateAhead()
    {
        TAhead& a = *FAhead;
        for (int64_t n = 0;; ++n) {
            {
                std::unique_lock lock(a.Lock);
                // With n = 4 and Taken 0, piece 4 would go into slot 0, which the reader has not
                // copied yet; the thread waits until Taken is 1.
                a.Changed.wait(lock, [&] { return a.Stop || n - a.Taken < kPieces; });
                if (a.Stop)
                    return;
            }
            // No lock is needed from here on: the slot belongs to this thread until Made passes n,
            // and the reader can go on copying earlier pieces meanwhile.
            TPiece& piece = a.Pieces[static_cast<size_t>(n % kPieces)];
            piece.Size = 0;
            piece.End = false;
            piece.Error = nullptr;
            for (;;) {
                FZ.next_out = reinterpret_cast<Bytef*>(piece.Data);
                FZ.avail_out = static_cast<uInt>(kPiece);
                const int rc = inflate(&FZ, Z_NO_FLUSH);
                const qsizetype produced = kPiece - FZ.avail_out;
                ReleaseInput();
                if (rc == Z_STREAM_END) {
                    piece.Size = produced;
                    piece.End = true;
                } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                    WipeMemory(piece.Data, static_cast<size_t>(produced));
                    piece.Error = "Decompression failed.";
                } else if (produced > 0) {
                    piece.Size = produced;
                } else if (FZ.avail_in == 0) {
                    piece.Error = "Unexpected end of compressed data.";
                } else {
                    continue; // no step made: inflate again
                }
                break;
            }
            {
                std::lock_guard lock(a.Lock);
                // Raised under the lock, which makes the piece's fields visible to the reader that
                // checks Made under the same lock.
                a.Made = n + 1;
            }
            a.Changed.notify_all();
            // The thread leaves by itself after the last piece, which stays in the ring until the
            // reader comes for it.
            if (piece.End || piece.Error)
                return;
        }
    }

    bool TakeAhead()
    {
        TAhead& a = *FAhead;
        {
            std::unique_lock lock(a.Lock);
            // The wait comes to an end because the thread closes its work with a piece that
            // carries End or Error. After the end, FDone keeps More from coming here again.
            a.Changed.wait(lock, [&] { return a.Made > a.Taken; });
        }
        TPiece& piece = a.Pieces[static_cast<size_t>(a.Taken % kPieces)];
        // Taken is not raised, so a further call would meet the same piece and raise the same
        // error.
        if (piece.Error)
            throw EZDecompressionError(QString::fromLatin1(piece.Error));
        // The window starts at 1 MB on this path, so a piece usually fits. With 900 KB kept, 124
        // KB are free, too few for a full piece of 256 KB, and one doubling makes room.
        while (FCap - FFilled < piece.Size)
            Grow();
        std::memcpy(FBuf + FFilled, piece.Data, static_cast<size_t>(piece.Size));
        // Must happen before Taken is raised, because the inflating thread may refill the slot
        // right after that.
        WipeMemory(piece.Data, static_cast<size_t>(piece.Size));
        FFilled += piece.Size;
        // Copied for the same reason: the piece must not be read once the slot is handed back.
        const bool end = piece.End;
        {
            std::lock_guard lock(a.Lock);
            ++a.Taken;
        }
        a.Changed.notify_all();
        if (end)
            FDone = true;
        return true;
    }

    void StopAhead()
    {
        if (!FAhead)
            return;
        {
            std::lock_guard lock(FAhead->Lock);
            // Set under the lock; otherwise the thread could test its condition, miss the change
            // and then sleep through the notification.
            FAhead->Stop = true;
        }
        FAhead->Changed.notify_all();
        if (FAhead->Thread.joinable())
            FAhead->Thread.join();
        // Destroying the ring wipes it, and pieces not yet taken are lost with it. The text would
        // have a gap, so nothing may be read after a stop.
        FAhead.reset();
    }

    // The compressed input that inflate has passed is wiped and its whole pages given back, so
    // that it does not stay resident beside the growing model.
    void ReleaseInput()
    {
        const qsizetype used = reinterpret_cast<char*>(FZ.next_in) - FIn;
        // Lets at least 1 MB of used input gather, so that wiping and the system call stay rare.
        if (used - FReleased < kWindow)
            return;
        WipeMemory(FIn + FReleased, static_cast<size_t>(used - FReleased));
        const uintptr_t page = 4096;
        // Only whole pages can be given back, so the start is rounded up and the end down: a span
        // from 0x1010 to 0x5020 frees 0x2000 to 0x5000, three pages. The edges are wiped above but
        // stay in memory.
        const uintptr_t start = (reinterpret_cast<uintptr_t>(FIn + FReleased) + page - 1) & ~(page - 1);
        const uintptr_t to = reinterpret_cast<uintptr_t>(FIn + used) & ~(page - 1);
        // The result is not checked: the bytes have been wiped already, and this call serves to
        // save memory.
        if (to > start)
            madvise(reinterpret_cast<void*>(start), to - start, MADV_DONTNEED);
        FReleased = used;
    }

    // Copies, wipes and frees by hand, since realloc could release the old block with plain text
    // still in it. If the allocation fails the old window is untouched. Data() changes here, so
    // pointers into the window have to be worked out again, as TXmlPull::Refill does.
    void Grow()
    {
        const qsizetype cap = FCap * 2;
        char* bigger = static_cast<char*>(std::malloc(static_cast<size_t>(cap)));
        if (!bigger)
            throw std::bad_alloc();
        std::memcpy(bigger, FBuf, static_cast<size_t>(FFilled));
        WipeMemory(FBuf, static_cast<size_t>(FCap));
        std::free(FBuf);
        FBuf = bigger;
        FCap = cap;
    }

    z_stream FZ{};
    char* FIn;
    qsizetype FInSize;
    qsizetype FReleased = 0;
    char* FBuf = nullptr;
    qsizetype FCap = 0;
    qsizetype FFilled = 0;
    qsizetype FDropped = 0;
    bool FDone = false;
    // While it lives, the inflating thread alone uses FZ and FReleased.
    std::unique_ptr<TAhead> FAhead;
};

// ---- pull reader over UTF-8 bytes --------------------------------------------------------

struct TRawAttribute {
    // Both views point into the reader's text, and Value still has its entities. The next start
    // tag replaces them.
    QByteArrayView Name;
    QByteArrayView Value;
};

// Tags one after another, with the same rules as the program's parser: comments, CDATA,
// declarations and processing instructions are skipped, a tag ends at the first ">" outside
// double quotes, any end tag closes the open element.
class TXmlPull {
public:
    // An empty element such as <a/> gives xkStart with Empty set and no xkEnd, so a caller must
    // look at Empty before it waits for an end tag.
    enum TKind { xkStart, xkEnd, xkEof };

    TXmlPull(const char* begin, const char* end) : FPos(begin), FEnd(end), FKeep(begin), FStart(begin) {}
    // Over a window that is filled as the reading goes on.
    explicit TXmlPull(TInflateWindow& window)
        : FPos(window.Data()), FEnd(window.Data() + window.Filled()), FKeep(window.Data()), FStart(window.Data()),
          FWindow(&window)
    {
    }

    TKind Next()
    {
        for (;;) {
            const char* lt = static_cast<const char*>(std::memchr(FPos, '<', static_cast<size_t>(FEnd - FPos)));
            // The text at hand may end before the next tag. After a refill the search starts over
            // from FPos, because local pointers such as lt may point into moved text.
            if (!lt) {
                if (Refill())
                    continue;
                return Eof();
            }
            const char* p = lt + 1;
            // Too short to tell a comment or CDATA from a tag: read on first (a refill that
            // fails has moved nothing).
            if (FEnd - p < 8 && Refill())
                continue;
            if (FEnd - p >= 3 && p[0] == '!' && p[1] == '-' && p[2] == '-') {
                const char* e = Find(p + 3, "-->");
                // A comment cut off by the window's edge is looked at again from its opening mark
                // after each refill, as FPos has not moved yet.
                if (!e) {
                    if (Refill())
                        continue;
                    return Eof();
                }
                FPos = e + 3;
                continue;
            }
            if (FEnd - p >= 8 && std::memcmp(p, "![CDATA[", 8) == 0) {
                const char* e = Find(p + 8, "]]>");
                if (!e) {
                    if (Refill())
                        continue;
                    return Eof();
                }
                FPos = e + 3;
                continue;
            }
            // A ">" inside double quotes belongs to a value: in <a n="x>y"> the tag ends at the
            // second one. Single quotes do not protect it.
            const char* gt = p;
            for (bool quoted = false; gt < FEnd; ++gt) {
                if (*gt == '"')
                    quoted = !quoted;
                else if (*gt == '>' && !quoted)
                    break;
            }
            if (gt >= FEnd) {
                if (Refill())
                    continue;
                return Eof();
            }
            FPos = gt + 1;
            qsizetype len = gt - p;
            // The end tag's name is not compared; callers follow the nesting by depth alone. Name,
            // Empty and Attributes keep the values of the last start tag.
            if (len > 0 && p[0] == '/')
                return xkEnd;
            if (len > 0 && (p[0] == '?' || p[0] == '!'))
                continue;
            // For <a/> the body is "a/": Empty is set and the slash is cut off, so that the name
            // comes out as "a".
            Empty = len > 0 && p[len - 1] == '/';
            if (Empty)
                --len;
            ParseTag(p, len);
            return xkStart;
        }
    }

    // The text between the last start tag and the next "<".
    QByteArrayView Text()
    {
        // Does not advance, so the following Next starts from the same place. Refills leave FPos
        // at the start of the text, however many it takes to reach the next tag. The view holds
        // until the next refill; to keep it longer, turn it into a span.
        for (;;) {
            const char* lt = static_cast<const char*>(std::memchr(FPos, '<', static_cast<size_t>(FEnd - FPos)));
            if (lt || !Refill())
                return QByteArrayView(FPos, (lt ? lt : FEnd) - FPos);
        }
    }

    // What has been read so far is no longer needed: a window may drop it.
    void Release() { FKeep = FPos; }

    // A text the reader keeps across further reading (a window may move) as stream offsets.
    struct TSpan {
        qsizetype Offset = 0;
        qsizetype Size = 0;
    };
    // With 5000 bytes dropped, a text 120 bytes into the window gets offset 5120. Once 100 more
    // are dropped, View finds it at 5120 - 5100 = 20.
    TSpan Span(QByteArrayView v) const
    {
        return v.isEmpty() ? TSpan{} : TSpan{Base() + (v.data() - Origin()), v.size()};
    }
    QByteArrayView View(TSpan s) const
    {
        // Works as long as the text has not been dropped, so Release must not be called while a
        // span is still wanted. ReadEntry relies on this for a whole entry.
        return s.Size == 0 ? QByteArrayView() : QByteArrayView(Origin() + (s.Offset - Base()), s.Size);
    }

    // After a start tag that is not empty: on past its end tag. False at the end of the text.
    bool Skip()
    {
        if (Empty)
            return true;
        // Counts the open elements, this one included; empty ones have no end tag and are left
        // out. In <a><b/><c></c></a>, standing on a, the depth goes 1, 1, 2, 1, 0.
        for (int depth = 1;;) {
            switch (Next()) {
            case xkStart:
                if (!Empty)
                    ++depth;
                break;
            case xkEnd:
                if (--depth == 0)
                    return true;
                break;
            case xkEof: return false;
            }
        }
    }

    // The first of equal names wins. Null means that the attribute is missing, while an empty one
    // gives an entry with an empty value; ReadList depends on this difference. The pointer holds
    // until the next start tag.
    const TRawAttribute* Attribute(const char* name) const
    {
        for (const TRawAttribute& a : Attributes) {
            if (SameName(a.Name, name))
                return &a;
        }
        return nullptr;
    }

    const char* Position() const { return FPos; }
    // Lets a caller tell a document that broke off from one that closed its elements, since the
    // section readers return in the same way for both.
    bool AtEnd() const { return FEof; }

    QByteArrayView Name;
    bool Empty = false;
    std::vector<TRawAttribute> Attributes;

private:
    TKind Eof()
    {
        // Parked at the end, the reader reports the end again at each further call, so nested
        // readers can simply return and leave the test to their caller.
        FPos = FEnd;
        FEof = true;
        return xkEof;
    }

    const char* Origin() const { return FWindow ? FWindow->Data() : FStart; }
    qsizetype Base() const { return FWindow ? FWindow->Dropped() : 0; }

    // More text from the window; every position of the reader follows the text if it moves.
    // False, with nothing moved, when the text has ended.
    bool Refill()
    {
        if (!FWindow)
            return false;
        const char* origin = FWindow->Data();
        const qsizetype keep = FKeep - origin;
        const qsizetype pos = FPos - origin;
        // Views as offsets behind the kept start; one into dropped text becomes empty.
        auto offset = [&](QByteArrayView v) { return v.isEmpty() ? qsizetype(-1) : v.data() - origin - keep; };
        // Offsets are taken before More runs, because it may free the buffer the views point into.
        std::vector<std::array<qsizetype, 2>> attrs;
        attrs.reserve(Attributes.size());
        for (const TRawAttribute& a : Attributes)
            attrs.push_back({offset(a.Name), offset(a.Value)});
        const qsizetype name = offset(Name);
        // A false result means that nothing was moved, so the pointers held so far remain right.
        if (!FWindow->More(keep))
            return false;
        const char* data = FWindow->Data();
        auto view = [data](qsizetype at, qsizetype size) {
            return at < 0 ? QByteArrayView() : QByteArrayView(data + at, size);
        };
        // FPos does not lie before FKeep, as Release sets FKeep to FPos and reading goes forward.
        // With 300 bytes dropped, a position of 340 becomes 40.
        FPos = data + (pos - keep);
        FKeep = data;
        FEnd = data + FWindow->Filled();
        Name = view(name, Name.size());
        for (size_t i = 0; i < attrs.size(); ++i) {
            Attributes[i].Name = view(attrs[i][0], Attributes[i].Name.size());
            Attributes[i].Value = view(attrs[i][1], Attributes[i].Value.size());
        }
        return true;
    }

    const char* Find(const char* from, const char* what) const
    {
        const size_t n = std::strlen(what);
        // memchr jumps to each possible beginning. A mark split by the end of the text is not
        // reported; the caller refills and searches again.
        for (const char* p = from; p + n <= FEnd; ++p) {
            p = static_cast<const char*>(std::memchr(p, what[0], static_cast<size_t>(FEnd - p)));
            if (!p || p + n > FEnd)
                return nullptr;
            if (std::memcmp(p, what, n) == 0)
                return p;
        }
        return nullptr;
    }

    void ParseTag(const char* tag, qsizetype len)
    {
        qsizetype nameEnd = 0;
        while (nameEnd < len && tag[nameEnd] != ' ' && tag[nameEnd] != '\t' && tag[nameEnd] != '\r' &&
               tag[nameEnd] != '\n')
            ++nameEnd;
        Name = TrimBytes(QByteArrayView(tag, nameEnd));
        Attributes.clear();
        bool quotesLeft = true;
        for (qsizetype i = nameEnd; i < len;) {
            // i stands on the blank before the name. In the tag body a n="1" m="2" it is 1, the
            // equals sign is at 3 and the quotes at 4 and 6, so the name is n, the value 1, and
            // the search goes on at 7.
            qsizetype eq = i + 1;
            while (eq < len && tag[eq] != '=')
                ++eq;
            // A trailing word without an equals sign is no attribute and ends the parsing.
            if (eq >= len)
                break;
            TRawAttribute& a = Attributes.emplace_back();
            a.Name = TrimBytes(QByteArrayView(tag + i + 1, eq - i - 1));
            qsizetype next = eq + 1;
            // Once no quote was found to the end of the tag, later attributes can have none
            // either. They get an empty value, and the flag saves searching the rest again for
            // each.
            if (quotesLeft) {
                qsizetype q1 = eq + 1;
                while (q1 < len && tag[q1] != '"')
                    ++q1;
                if (q1 >= len) {
                    quotesLeft = false;
                } else {
                    qsizetype q2 = q1 + 1;
                    while (q2 < len && tag[q2] != '"')
                        ++q2;
                    a.Value = QByteArrayView(tag + q1 + 1, q2 - q1 - 1);
                    next = q2 + 1;
                }
            }
            i = next;
            // Whatever is glued to the closing quote is passed over up to the next blank, where
            // the next attribute can begin.
            while (i < len && tag[i] != ' ' && tag[i] != '\t' && tag[i] != '\r' && tag[i] != '\n')
                ++i;
        }
    }

    const char* FPos;
    const char* FEnd;
    const char* FKeep;
    const char* FStart;
    TInflateWindow* FWindow = nullptr;
    bool FEof = false;
};

// The element the reader stands on (its start tag just read) as a small tree.
void FillNode(TXmlPull& x, TXmlNode* node, int depth)
{
    // Name, attributes and text are turned into strings before reading goes on, because the next
    // start tag replaces the views.
    node->Name = QString::fromUtf8(x.Name);
    for (const TRawAttribute& a : x.Attributes)
        node->Attributes().Add(QString::fromUtf8(a.Name), DecodeText(a.Value));
    if (x.Empty)
        return;
    // Has to come before the first Next: only text directly behind the start tag is taken, and
    // text after a child is ignored.
    node->Value = DecodeText(x.Text());
    if (depth >= kMaxTreeDepth) {
        x.Skip();
        return;
    }
    for (;;) {
        switch (x.Next()) {
        // The child is added without a name; the nested call fills it from the start tag just
        // read.
        case TXmlPull::xkStart: FillNode(x, node->AddChild(QString()), depth + 1); break;
        case TXmlPull::xkEnd: return;
        // A document that breaks off gives a shorter tree without an error; the caller learns of
        // it at its own next call to Next.
        case TXmlPull::xkEof: return;
        }
    }
}

// ---- entry child elements ----------------------------------------------------------------

enum TEntryTag : int {
    // Tags before etScalarCount hold a single text and index the arrays in ReadEntry; those from
    // etUrls on have children. A new tag goes into its group and needs a row in kEntryTags at its
    // sorted place. etUnknown has to stay last, as it gives the size of the tables.
    etDescription, etType, etPassword, etUsername, etUrl, etComment, etLastModified, etExpiryDate, etImportance,
    etFingerprint, etSecondEye, etTemplate, etImageIndex, etImageCustom, etImageName, etParamStr, etWndTitle,
    etCategory, etCustomBrowser, etAutoCompleteMethod, etLoginId, etPassId, etCreated, etLastAccessed,
    etDoNotAddon, etMarkAsSafe, etSafeMode, etRndType, etRndCustom, etUsageCount, etKeepHistory, etSourceId,
    etDeletedBy, etTags, etAuthor, etOwnerId, etWarnMsg, etWarnLvl, etWarnVerify, etServerRqrd, etSecret,
    etTotpAlg, etTotpDigits, etTotpPeriod, etHash, etIsTemplate, etInfoTemplate, etUseTabs, etIsLink,
    etLinkedItem, etScalarCount,
    etUrls = etScalarCount, etCustomFields, etTans, etAttachments, etHItems, etUnknown
};

struct TTagName {
    const char* Name;
    TEntryTag Tag;
};

// Sorted by name for the binary search.
constexpr TTagName kEntryTags[] = {
    {"attachments", etAttachments}, {"author", etAuthor}, {"autocompletemethod", etAutoCompleteMethod},
    {"category", etCategory}, {"comment", etComment}, {"created", etCreated}, {"custombrowser", etCustomBrowser},
    {"customfields", etCustomFields}, {"deletedby", etDeletedBy}, {"description", etDescription},
    {"donotaddon", etDoNotAddon}, {"expirydate", etExpiryDate}, {"fingerprint", etFingerprint}, {"hash", etHash},
    {"hitems", etHItems}, {"imagecustom", etImageCustom}, {"imageindex", etImageIndex}, {"imagename", etImageName},
    {"importance", etImportance}, {"infotemplate", etInfoTemplate}, {"islink", etIsLink},
    {"istemplate", etIsTemplate}, {"keephistory", etKeepHistory}, {"lastaccessed", etLastAccessed},
    {"lastmodified", etLastModified}, {"linkeditem", etLinkedItem}, {"loginid", etLoginId},
    {"markassafe", etMarkAsSafe}, {"ownerid", etOwnerId}, {"paramstr", etParamStr}, {"passid", etPassId},
    {"password", etPassword}, {"rndcustom", etRndCustom}, {"rndtype", etRndType}, {"safemode", etSafeMode},
    {"secondeye", etSecondEye}, {"secret", etSecret}, {"serverrqrd", etServerRqrd}, {"sourceid", etSourceId},
    {"tags", etTags}, {"tans", etTans}, {"template", etTemplate}, {"totpalg", etTotpAlg},
    {"totpdigits", etTotpDigits}, {"totpperiod", etTotpPeriod}, {"type", etType}, {"url", etUrl},
    {"urls", etUrls}, {"usagecount", etUsageCount}, {"username", etUsername}, {"usetabs", etUseTabs},
    {"warnlvl", etWarnLvl}, {"warnmsg", etWarnMsg}, {"warnverify", etWarnVerify}, {"wndtitle", etWndTitle},
};

// The names by tag, for checking a guess.
constexpr std::array<const char*, etUnknown> kEntryTagNames = [] {
    // Filled from kEntryTags while compiling, so the two tables cannot drift apart. EntryTag asks
    // only for tags that LookupEntryTag has returned, and those have a name here.
    std::array<const char*, etUnknown> names{};
    for (const TTagName& t : kEntryTags)
        names[t.Tag] = t.Name;
    return names;
}();

TEntryTag LookupEntryTag(QByteArrayView name)
{
    // Room for 31 characters and the closing zero. The longest known name, autocompletemethod, has
    // 18, so a name that does not fit cannot be a known one.
    char lower[32];
    if (name.size() >= static_cast<qsizetype>(sizeof lower))
        return etUnknown;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char c = name[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    lower[name.size()] = 0;
    const auto* it = std::lower_bound(std::begin(kEntryTags), std::end(kEntryTags), lower,
                                      [](const TTagName& t, const char* n) { return std::strcmp(t.Name, n) < 0; });
    // lower_bound gives the first name not below the wanted one, which need not be equal: "typed"
    // lands on "url" and has to come out as unknown.
    if (it != std::end(kEntryTags) && std::strcmp(it->Name, lower) == 0)
        return it->Tag;
    return etUnknown;
}

} // namespace

// ---- the reader ----------------------------------------------------------------------------

class TPassFileReader {
public:
    // The clock is read once, so all entries of a load that lack a date get the same time.
    TPassFileReader(TPassFile& db, bool encrypted) : FDb(db), FEncrypted(encrypted), FNow(fl::Now()) {}

    // A large document: the heap the entries go to is advised as it grows.
    void UseBulkHeap(fl::THeapBulkScope* heap) { FHeap = heap; }

    void ReadHeader(const TXmlNode& h);
    // The children of a section holder, the reader standing on its start tag.
    void ReadSections(TXmlPull& x);

private:
    void ReadList(TXmlPull& x, TInfo2Items& list, bool indexed, int depth);
    void ReadFolder(TXmlPull& x, TInfo2Item& folder, bool indexed, int depth);
    void ReadEntry(TXmlPull& x, TInfo2Item& entry, bool history);
    void ReadSmallSection(const TXmlNode& node);
    // Entries write their children in one order: the tag that followed prev last time is tried
    // before the search.
    TEntryTag EntryTag(QByteArrayView name, TEntryTag& prev);

    TPassFile& FDb;
    // Decides whether global field values go in through SetStoredValue or SetValue, and which
    // error a missing password list raises.
    bool FEncrypted;
    TDateTime FNow;
    fl::THeapBulkScope* FHeap = nullptr;
    int FItemsRead = 0;
    // For each tag, the one that followed it last time. The slot of etUnknown also stands for the
    // beginning of an entry, where nothing has come before.
    std::array<TEntryTag, etUnknown + 1> FNextTag = [] {
        std::array<TEntryTag, etUnknown + 1> next{};
        next.fill(etUnknown);
        return next;
    }();
};

TEntryTag TPassFileReader::EntryTag(QByteArrayView name, TEntryTag& prev)
{
    // A reference into the table, so a search corrects the guess for later entries. If username
    // followed password last time and url does now, one search runs and url becomes the new guess.
    TEntryTag& guess = FNextTag[prev];
    // Testing etUnknown first also keeps the index within kEntryTagNames, which has no slot for
    // it.
    if (guess == etUnknown || !SameName(name, kEntryTagNames[guess]))
        guess = LookupEntryTag(name);
    prev = guess;
    return guess;
}

// Has to run before the data is touched: EncType and Compressed, set here, decide how
// LoadFromMemory decrypts and unpacks it. A missing element and one with unreadable content both
// lead to the default.
void TPassFileReader::ReadHeader(const TXmlNode& h)
{
    TPassFile& d = FDb;
    auto child = [&h](const char16_t* name) { return h.GetChildNode(QStringView(name)); };
    auto text = [&h](const char16_t* name) { return h.GetChildValue(QStringView(name)); };
    auto integer = [&](const char16_t* name, int64_t def) {
        const TXmlNode* c = child(name);
        return c ? IntText(c->Value, def) : def;
    };
    auto boolean = [&](const char16_t* name, bool def) {
        const TXmlNode* c = child(name);
        return c ? BoolText(c->Value, def) : def;
    };
    auto date = [&](const char16_t* name, TDateTime def) {
        const TXmlNode* c = child(name);
        return c ? XmlToDateTime(c->Value, def) : def;
    };
    d.Compressed = boolean(u"compressed", false);
    d.FLServer = text(u"flserver");
    d.ServerTime = date(u"servertime", 0);
    d.ServerPort = static_cast<int32_t>(integer(u"serverport", 0));
    d.ServerUser = text(u"serveruser");
    d.Offline = boolean(u"offline", false);
    d.AuthType = static_cast<TAuthenticationType>(integer(u"authtype", 0));
    d.EncType = static_cast<TEncryptionType>(integer(u"enctype", 0));
    d.KDFType = static_cast<TKDFType>(integer(u"kdftype", 0));
    d.KDFIterations = static_cast<int32_t>(integer(u"kdfiterations", 4096));
    d.Comments = text(u"comments");
    d.DataFormat = static_cast<int32_t>(integer(u"dataformat", 0));
    d.LastSyncTime = date(u"lastsynctime", FNow);
    d.LastExpiryCheck = date(u"lastexpirycheck", 0);
    d.LastModified = date(u"lastmodified", 0);
    d.LastBackup = date(u"lastbackup", 0);
    d.Hint = text(u"hint");
    d.FingerPrint = text(u"fingerprint");
    // A database without a fingerprint gets a new one at each load until it is saved. The
    // fingerprint is the salt of a PBKDF2 key, so a key made with the empty salt has to be made
    // again before saving; RebindKeyToFingerPrint does that.
    if (d.FingerPrint.isEmpty())
        d.FingerPrint = NewFingerPrint();
    // Trouble with the backup settings, such as a server text that cannot be decrypted, does not
    // stop the database from opening. What was set before the exception stays, and the rest of
    // this group keeps its former value.
    try {
        d.BackupInterval = static_cast<int32_t>(integer(u"backupinterval", 0));
        d.BackupPath = text(u"backuppath");
        const QString server = text(u"backupserver");
        d.BackupDisplayName = server.isEmpty() ? QString() : DecryptSettingString(server);
        d.BackupLocation = static_cast<TFileLocation>(integer(u"backuplocation", 0));
    } catch (...) {
    }
    // These four take the object's present value as the default, so a missing element leaves the
    // setting as it was.
    d.LastShowEditPass = boolean(u"lastshoweditpass", d.LastShowEditPass);
    d.KeepHistory = boolean(u"keephistory", d.KeepHistory);
    d.MaxHistory = static_cast<int32_t>(integer(u"maxhistory", d.MaxHistory));
    d.RecycleKeepNumber = static_cast<int32_t>(integer(u"recyclekeepnumber", d.RecycleKeepNumber));
    d.ImageIndex = static_cast<int32_t>(integer(u"imageindex", -1));
    d.ImageCustom = boolean(u"imagecustom", false);
    d.ImageName = text(u"imagename");
    d.Hash = text(u"hash");
}

void TPassFileReader::ReadSections(TXmlPull& x)
{
    // A section counts at its first appearance. A second passwords element falls through to the
    // search in kSmall, is not found there and gets skipped.
    bool seenPasswords = false, seenTrash = false, seenTemplates = false, seenIcons = false, seenGen = false;
    // One flag per name in kSmall, which has 18 now; beyond 32 names the array would have to grow.
    std::array<bool, 32> seen{};
    // Favorites must stay first, because the code below knows it by index 0.
    static const char* const kSmall[] = {"favorites",     "sitestoignore", "categories",  "admins",
                                         "supervisors",   "mphistoryitems", "globalfields", "accesspermissions",
                                         "accessallow",   "accessdeny",    "accesspolicy", "logaccess",
                                         "reasondelete",  "ownerid",       "userid",       "policyforce",
                                         "sharedsecrets", "infoclasses"};
    bool favoritesSeen = false;
    if (!x.Empty) {
        for (;;) {
            // Nothing read so far is needed between two sections, so a window may drop it at the
            // next refill.
            x.Release();
            const TXmlPull::TKind k = x.Next();
            if (k == TXmlPull::xkEof)
                break;
            if (k == TXmlPull::xkEnd)
                break;
            if (SameName(x.Name, "passwords") && !seenPasswords) {
                seenPasswords = true;
                // The pending index holds plain pointers to the items of this list, so the index
                // is emptied along with them and ReadList collects it anew.
                FDb.FPasswords.Clear();
                FDb.FIndex.clear();
                FDb.FIndexPending.clear();
                // This is the one list read with indexing on; the recycle bin and the templates
                // stay out of the index.
                ReadList(x, FDb.FPasswords, true, 0);
                continue;
            }
            if (SameName(x.Name, "recyclebin") && !seenTrash) {
                seenTrash = true;
                FDb.FTrashCan.Clear();
                ReadList(x, FDb.FTrashCan, false, 0);
                continue;
            }
            if (SameName(x.Name, "infotemplates") && !seenTemplates) {
                seenTemplates = true;
                FDb.FInfoTemplates.Clear();
                ReadList(x, FDb.FInfoTemplates, false, 0);
                continue;
            }
            if (SameName(x.Name, "iconitems") || SameName(x.Name, "gentemplates")) {
                const bool icons = SameName(x.Name, "iconitems");
                bool& flag = icons ? seenIcons : seenGen;
                if (flag) {
                    x.Skip();
                    continue;
                }
                flag = true;
                TXmlNode node;
                FillNode(x, &node, 0);
                if (icons)
                    FDb.FIconItems.LoadFromXml(&node);
                else
                    FDb.FGenTemplates.LoadFromXml(&node);
                continue;
            }
            int which = -1;
            for (int i = 0; i < static_cast<int>(std::size(kSmall)); ++i) {
                if (SameName(x.Name, kSmall[i])) {
                    which = i;
                    break;
                }
            }
            if (which < 0 || seen[static_cast<size_t>(which)]) {
                x.Skip();
                continue;
            }
            seen[static_cast<size_t>(which)] = true;
            if (which == 0)
                favoritesSeen = true;
            TXmlNode node;
            FillNode(x, &node, 0);
            ReadSmallSection(node);
        }
    }
    // The password list is the one section that must be there, even if empty. After decryption its
    // absence is put down to the key, in a plain container to the format.
    if (!seenPasswords) {
        if (FEncrypted)
            InvalidPassword();
        InvalidFormat();
    }
    // The object may hold content from before. Favorites, icons and generator templates are
    // emptied when the file lacks them; other missing sections leave the object as it was.
    if (!favoritesSeen)
        FDb.Favorites.clear();
    if (!seenIcons)
        FDb.FIconItems.LoadFromXml(nullptr);
    if (!seenGen)
        FDb.FGenTemplates.LoadFromXml(nullptr);
}

void TPassFileReader::ReadSmallSection(const TXmlNode& node)
{
    TPassFile& d = FDb;
    const QString& name = node.Name;
    auto is = [&name](const char* n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    auto attr = [](const TXmlNode& n, const char16_t* a) { return n.Attributes().Find(QStringView(a)); };
    // A flag or number in an attribute of the section; a missing attribute keeps the value.
    auto read = [&node, &attr](const char16_t* a, auto& v) {
        using T = std::remove_reference_t<decltype(v)>;
        // The type of the field picks the parser while compiling: a bool goes through BoolText, a
        // number through IntText and a cast back to its type. Unreadable text keeps the old value
        // too, as that is passed as the default.
        if (const TXmlAttribute* at = attr(node, a)) {
            if constexpr (std::is_same_v<T, bool>)
                v = BoolText(at->Value, v);
            else
                v = static_cast<T>(IntText(at->Value, v));
        }
    };
    if (is("favorites")) {
        d.Favorites = SplitLines(node.Value);
    } else if (is("sitestoignore")) {
        TPassFile::SetNameList(d.SitesToIgnore, {node.Value});
    } else if (is("categories")) {
        TPassFile::SetNameList(d.Categories, {node.Value});
    } else if (is("admins")) {
        d.DBAdmins = SplitLines(node.Value);
    } else if (is("supervisors")) {
        d.DBSupervisors = SplitLines(node.Value);
    } else if (is("accessallow")) {
        d.AccessAllow = SplitLines(node.Value);
    } else if (is("accessdeny")) {
        d.AccessDeny = SplitLines(node.Value);
    } else if (is("mphistoryitems")) {
        d.FMPHistoryItems.Clear();
        for (const TXmlNode* c : node.ChildNodes()) {
            TMPHistoryItem* item = d.FMPHistoryItems.Add();
            item->Hash = c->GetAttribute(u"hash");
            item->Created = XmlToDateTime(c->GetAttribute(u"created"), 0);
        }
    } else if (is("globalfields")) {
        d.FGlobalFields.Clear();
        for (const TXmlNode* c : node.ChildNodes()) {
            TPswField* field = d.FGlobalFields.Add();
            field->SetName(c->GetAttribute(u"name"));
            // An encrypted container has the value in its stored form already, so it goes in
            // unchanged; a plain one has the readable value.
            if (FEncrypted)
                field->SetStoredValue(c->GetAttribute(u"value"));
            else
                field->SetValue(c->GetAttribute(u"value"));
            field->SetVisible(BoolText(c->GetAttribute(u"visible"), true));
        }
    } else if (is("accesspermissions")) {
        d.FAccessPermissions.Clear();
        for (const TXmlNode* c : node.ChildNodes()) {
            TFRDAccessRights* r = d.FAccessPermissions.Add();
            r->ID = c->GetAttribute(u"id");
            r->UserID = c->GetAttribute(u"userid");
            r->Attr = static_cast<uint32_t>(IntText(c->GetAttribute(u"attr"), 0));
            r->AttrDeny = static_cast<uint32_t>(IntText(c->GetAttribute(u"attrdeny"), 0));
            r->Issuer = c->GetAttribute(u"issuer");
            r->SealStatus = static_cast<uint8_t>(IntText(c->GetAttribute(u"sealstatus"), 0));
            r->ValidFrom = XmlToDateTime(c->GetChildValue(u"validfrom"), 0);
            r->ExpiryDate = XmlToDateTime(c->GetChildValue(u"expirydate"), 0);
            r->ItemAllowRights = SplitLines(c->GetChildValue(u"iar"));
            r->ItemDenyRights = SplitLines(c->GetChildValue(u"idr"));
            r->Approvers = SplitLines(c->GetChildValue(u"approvers"));
        }
    } else if (is("accesspolicy")) {
        read(u"active", d.AccessPolicy);
        read(u"rights", d.AccessRights);
        // Unlike the two flags above, these three do not keep the old value when their attribute
        // is missing.
        d.AccessLimitHours = static_cast<int32_t>(IntText(node.GetAttribute(u"limithours"), 0));
        d.AccessTimeServer = node.GetAttribute(u"timeserver");
        d.AccessLimitTime = XmlToDateTime(node.GetAttribute(u"limittime"), 0);
    } else if (is("logaccess")) {
        d.LogAcess = BoolText(node.Value, d.LogAcess);
    } else if (is("reasondelete")) {
        d.ReasonDelete = BoolText(node.Value, d.ReasonDelete);
    } else if (is("ownerid")) {
        d.OwnerID = node.Value;
    } else if (is("userid")) {
        d.UserID = node.Value;
    } else if (is("policyforce")) {
        read(u"active", d.PolicyForce);
        read(u"dictionary", d.DictionaryCheck);
        read(u"minlength", d.PolicyMinLength);
        read(u"includeatleast", d.PolicyIncludeAtLeast);
        read(u"mingroups", d.PolicyMinGroups);
        read(u"selectedgroups", d.PolicySelectedGroups);
        read(u"mustusesecondpass", d.MustUseSecondPass);
        read(u"excludebad", d.PolicyExcludeBad);
        if (const TXmlAttribute* at = attr(node, u"badchars"))
            d.PolicyExcludeBadChars = at->Value;
    } else if (is("sharedsecrets")) {
        read(u"channels", d.Channels);
        read(u"approvalrequired", d.ApprovalRequired);
        read(u"maxopen", d.MaxOpen);
        read(u"lifetime", d.LifeTime);
        read(u"quorumn", d.QuorumN);
        read(u"requiretfa", d.Require2FA);
    } else if (is("infoclasses")) {
        d.InfoClasses = static_cast<uint32_t>(IntText(node.Value, 2147483647));
    }
}

void TPassFileReader::ReadList(TXmlPull& x, TInfo2Items& list, bool indexed, int depth)
{
    if (x.Empty)
        return;
    for (;;) {
        x.Release();
        const TXmlPull::TKind k = x.Next();
        // Either the list's end tag or the end of the text. Both just return; at the end of the
        // text the caller's own Next reports it again.
        if (k != TXmlPull::xkStart)
            return;
        // The name attribute alone makes a folder; the element's own name is not looked at, and an
        // empty value still counts.
        const bool folder = x.Attribute("name") != nullptr;
        if (folder && depth >= kMaxFolderDepth) {
            x.Skip();
            continue;
        }
        list.AddItem(std::make_unique<TInfo2Item>(nullptr, FNow));
        TInfo2Item* item = list[list.Count() - 1];
        // Advising at every 256th item keeps the helper close to where the heap is growing without
        // a call for each entry.
        if (FHeap && ++FItemsRead % 256 == 0)
            FHeap->Advise(item);
        if (folder)
            ReadFolder(x, *item, indexed, depth);
        else
            ReadEntry(x, *item, false);
        // Comes after the reading, since the fingerprint is not known before. The contents of a
        // folder therefore enter the index ahead of the folder itself.
        if (indexed)
            FDb.FIndexPending.emplace_back(item->FingerPrint(), item);
    }
}

void TPassFileReader::ReadFolder(TXmlPull& x, TInfo2Item& g, bool indexed, int depth)
{
    g.SetIsGroup(true);
    auto text = [&x](const char* name) {
        const TRawAttribute* a = x.Attribute(name);
        return a ? DecodeText(a->Value) : QString();
    };
    // Numbers and dates are parsed from the bytes as they lie, so these attributes are passed on
    // undecoded.
    auto raw = [&x](const char* name) {
        const TRawAttribute* a = x.Attribute(name);
        return a ? a->Value : QByteArrayView();
    };
    g.SetID(text("name"));
    g.SetFingerPrint(text("fingerprint"));
    g.SetImageIndex(static_cast<int32_t>(IntBytes(raw("imageindex"), -1)));
    g.SetImageCustom(BoolBytes(raw("imagecustom"), false));
    g.SetImageName(text("imagename"));
    g.SetCategory(text("category"));
    g.SetStoredComment(text("comments"));
    g.SetCDate(DateBytes(raw("lastmod"), 0));
    g.SetHash(text("hash"));
    g.SetTags(text("tags"));
    g.SetImportance(static_cast<int32_t>(IntBytes(raw("importance"), 1)));
    g.SetEDate(DateBytes(raw("expirydate"), kNoDate));
    g.SetDeletedBy(text("deletedby"));
    g.SetSourceID(text("sourceid"));
    // Must stay the last step: the first child's start tag replaces the attributes that the lines
    // above read from.
    ReadList(x, g.SubItems(), indexed, depth + 1);
}

// Works in two steps. The children are first noted in whatever order the file has them, single
// texts as spans and lists as small trees; then the setters run in a fixed order, so those that
// build on others find their values in place.
void TPassFileReader::ReadEntry(TXmlPull& x, TInfo2Item& e, bool history)
{
    // Kept as spans: the window may move while the entry's later children are read.
    std::array<TXmlPull::TSpan, etScalarCount> span{};
    std::array<bool, etScalarCount> has{};
    std::unique_ptr<TXmlNode> extras;
    bool hadHistory = false;
    TEntryTag previous = etUnknown;
    if (!x.Empty) {
        for (;;) {
            const TXmlPull::TKind k = x.Next();
            if (k != TXmlPull::xkStart)
                break;
            const TEntryTag tag = EntryTag(x.Name, previous);
            if (tag < etScalarCount) {
                // Of repeated elements the first one counts; later ones are skipped without
                // touching the span.
                if (!has[tag]) {
                    has[tag] = true;
                    // The text has to be taken before Skip moves on behind the end tag.
                    span[tag] = x.Empty ? TXmlPull::TSpan{} : x.Span(x.Text());
                }
                // The text broke off inside the element. The entry is still finished with what was
                // read, and the caller of ReadSections notices the cut through AtEnd.
                if (!x.Skip())
                    break;
                continue;
            }
            // Only a current entry has a history. The entries in it are read with history set, so
            // an hitems element of their own is skipped and the recursion stays one level deep.
            if (tag == etHItems && !history && !hadHistory) {
                hadHistory = true;
                if (x.Empty)
                    continue;
                TInfo2Items& list = e.HistoryItems();
                for (;;) {
                    const TXmlPull::TKind hk = x.Next();
                    if (hk != TXmlPull::xkStart)
                        break;
                    list.AddItem(std::make_unique<TInfo2Item>(nullptr, FNow));
                    ReadEntry(x, *list[list.Count() - 1], true);
                }
                continue;
            }
            if (tag == etUnknown || tag == etHItems) {
                if (!x.Skip())
                    break;
                continue;
            }
            // Made on demand, so an entry without URLs, custom fields, TANs and attachments
            // allocates no tree.
            if (!extras)
                extras = std::make_unique<TXmlNode>();
            FillNode(x, extras->AddChild(QString()), 1);
        }
    }

    // The entry has been read to its end and no further reading happens below, so the window stays
    // put and the views remain valid until this method returns.
    auto text = [&](TEntryTag t) { return DecodeText(x.View(span[t])); };
    auto integer = [&](TEntryTag t, int64_t def) { return has[t] ? IntBytes(x.View(span[t]), def) : def; };
    auto boolean = [&](TEntryTag t) { return has[t] && BoolBytes(x.View(span[t]), false); };
    auto date = [&](TEntryTag t, TDateTime def) { return has[t] ? DateBytes(x.View(span[t]), def) : def; };

    e.SetID(text(etDescription));
    const int64_t kind = integer(etType, 0);
    // A number outside the known classes becomes icPassword instead of being cast to a value the
    // enumeration does not have.
    const TInfoClass infoClass = kind >= 0 && kind < kInfoClassCount ? static_cast<TInfoClass>(kind) : icPassword;
    e.SetInfoClass(infoClass);
    // Stored forms are Base64: ASCII without entities goes into the item as it lies.
    auto ascii = [&](TEntryTag t, QLatin1StringView& out) {
        const QByteArrayView v = TrimBytes(x.View(span[t]));
        for (const char c : v)
            if (static_cast<unsigned char>(c) >= 0x80 || c == '&')
                return false;
        out = QLatin1StringView(v.data(), v.size());
        return true;
    };
    QLatin1StringView stored[4];
    // Both setters take the four texts together, so a single one with an entity or a byte from
    // 0x80 up sends all four through decoding.
    if (ascii(etPassword, stored[0]) && ascii(etUsername, stored[1]) && ascii(etUrl, stored[2]) &&
        ascii(etComment, stored[3]))
        e.SetStoredTextsLatin1(stored[0], stored[1], stored[2], stored[3]);
    else
        e.SetStoredTexts(text(etPassword), text(etUsername), text(etUrl), text(etComment));
    // A value below 1 is treated like a missing date: the last change becomes the time of loading,
    // and the expiry date becomes kNoDate.
    TDateTime cdate = date(etLastModified, FNow);
    e.SetCDate(cdate < 1 ? FNow : cdate);
    const TDateTime edate = date(etExpiryDate, kNoDate);
    e.SetEDate(edate < 1 ? kNoDate : edate);
    e.SetImportance(static_cast<int32_t>(integer(etImportance, 1)));
    // ReadList puts the item into the index under its fingerprint, so an entry stored without one
    // gets a new one here.
    QString finger = text(etFingerprint);
    e.SetFingerPrint(finger.isEmpty() ? NewFingerPrint() : finger);
    e.SetSecondEye(boolean(etSecondEye));
    e.SetTemplate(text(etTemplate));
    e.SetImageIndex(static_cast<int32_t>(integer(etImageIndex, -1)));
    e.SetImageCustom(boolean(etImageCustom));
    // Such optional texts are set only if their element was there; the item is new, so otherwise
    // it keeps its initial value.
    if (has[etImageName])
        e.SetImageName(text(etImageName));
    if (has[etParamStr])
        e.SetParamStr(text(etParamStr));
    if (has[etWndTitle])
        e.SetWndTitle(text(etWndTitle));
    e.SetCategory(text(etCategory));
    if (has[etCustomBrowser])
        e.SetCustomBrowser(text(etCustomBrowser));
    // Values outside the range from acDefault to acWM1 fall back to acDefault, so a new method
    // beyond acWM1 would need this bound moved.
    const int64_t acm = integer(etAutoCompleteMethod, acDefault);
    e.SetACM(acm >= acDefault && acm <= acWM1 ? static_cast<TAutoCompleteMethod>(acm) : acDefault);
    if (has[etLoginId])
        e.SetLoginId(text(etLoginId));
    if (has[etPassId])
        e.SetPassId(text(etPassId));
    e.SetCreated(date(etCreated, FNow));
    e.SetLastAccessed(date(etLastAccessed, FNow));
    e.SetDoNotAddon(boolean(etDoNotAddon));
    e.SetMarkAsSafe(boolean(etMarkAsSafe));
    e.SetSafeMode(boolean(etSafeMode));
    e.SetRndType(static_cast<int32_t>(integer(etRndType, 1)));
    if (has[etRndCustom])
        e.SetRndCustom(text(etRndCustom));
    e.SetUsageCount(static_cast<int32_t>(integer(etUsageCount, 0)));
    e.SetKeepHistory(static_cast<int32_t>(integer(etKeepHistory, 2)));
    if (has[etSourceId])
        e.SetSourceID(text(etSourceId));
    if (has[etDeletedBy])
        e.SetDeletedBy(text(etDeletedBy));
    e.SetTags(text(etTags));
    if (has[etAuthor])
        e.SetAuthor(text(etAuthor));
    if (has[etOwnerId])
        e.SetOwnerID(text(etOwnerId));
    if (has[etWarnMsg])
        e.SetWarnMsg(text(etWarnMsg));
    e.SetWarnLvl(static_cast<uint8_t>(integer(etWarnLvl, 0)));
    if (has[etWarnVerify])
        e.SetWarnVerify(text(etWarnVerify));
    e.SetServerRqrd(boolean(etServerRqrd));
    if (has[etSecret])
        e.SetSecret(text(etSecret));
    e.SetTotpAlg(static_cast<uint8_t>(integer(etTotpAlg, 0)));
    e.SetTotpDigits(static_cast<uint8_t>(integer(etTotpDigits, 6)));
    e.SetTotpPeriod(static_cast<uint16_t>(integer(etTotpPeriod, 30)));
    e.SetHash(text(etHash));
    e.SetIsTemplate(boolean(etIsTemplate));
    if (has[etInfoTemplate])
        e.SetInfoTemplate(text(etInfoTemplate));
    e.SetUseTabs(static_cast<uint32_t>(integer(etUseTabs, 161)));
    e.SetIsLink(boolean(etIsLink));
    if (has[etLinkedItem])
        e.SetLinkedItem(text(etLinkedItem));
    // Needs the password, the template and the link flag from above. Entries with neither a
    // password nor a link keep an empty template.
    if (e.Template().isEmpty() && (!e.Stored().IsEmpty(TStoredTexts::tsPass) || e.IsLink()))
        e.SetTemplate(kDefaultAutoTypeTemplate);

    if (extras) {
        if (const TXmlNode* urls = extras->GetChildNode(u"urls")) {
            for (const TXmlNode* u : urls->ChildNodes())
                e.AddURL(u->Value);
        }
        const TXmlNode* fields = extras->GetChildNode(u"customfields");
        // The holder node is passed on and not the list itself; the same goes for the TANs below.
        if (fields && fields->HasChildNodes())
            e.Fields().LoadFromXml(extras.get());
    }
    // Comes after the file's own fields have been loaded, and runs for entries without any as
    // well.
    e.SetupStandardFields(infoClass);
    if (extras) {
        if (extras->GetChildNode(u"tans"))
            e.TANs().LoadFromXml(extras.get());
        if (const TXmlNode* list = extras->GetChildNode(u"attachments")) {
            for (const TXmlNode* c : list->ChildNodes()) {
                TAttachment* a = e.Attachments().Add();
                a->FileName = c->GetChildValue(u"filename");
                a->OriginalPath = c->GetChildValue(u"originalpath");
                a->LastModified = XmlToDateTime(c->GetChildValue(u"lastmodified"), 0);
                const QString data = c->GetChildValue(u"data");
                // An attachment without data stays in the list with empty content and does not go
                // through the decoder.
                a->Data = data.isEmpty() ? QByteArray() : Base64Decode(data.toLatin1());
            }
        }
    }
}


namespace {

// Reads the container through a private mapping of the file, filled in one go: no copy of it is
// made. False, with nothing read, when the file cannot be mapped.
bool LoadMappedFile(TPassFile& db, int handle, qint64 size, const TKey256& key)
{
    // mmap refuses a length of zero, so an empty file takes the failure path and is read the
    // ordinary way. The mapping is read-only, and the reader must not write into it.
    void* map = size > 0 ? mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, handle, 0)
                         : MAP_FAILED;
    if (map == MAP_FAILED)
        return false;
    // Unmaps on each way out, exceptions included. Release clears the pointer, so an early release
    // is not repeated by the destructor.
    struct Unmap {
        void* p;
        size_t n;
        void Release()
        {
            if (p)
                munmap(p, n);
            p = nullptr;
        }
        ~Unmap() { Release(); }
    } unmap{map, static_cast<size_t>(size)};
    // LoadFromMemory may unmap the file through the callback as soon as the data is decoded, which
    // avoids holding the file's text beside the growing model.
    db.LoadFromMemory(static_cast<const char*>(map), static_cast<qsizetype>(size), key, [&unmap] { unmap.Release(); });
    return true;
}

} // namespace

void TPassFile::LoadFromStream(QIODevice& stream, const TKey256& key)
{
    // A file read from its start is mapped instead of copied to a fresh heap block: its pages
    // are already in the page cache, a copy would take every page anew.
    if (auto* file = qobject_cast<QFileDevice*>(&stream);
        file && !file->isSequential() && file->handle() >= 0 && file->pos() == 0) {
        const qint64 size = file->size();
        if (LoadMappedFile(*this, file->handle(), size, key)) {
            // Leaves the stream at its end, where ordinary reading would have left it.
            file->seek(size);
            return;
        }
    }
    QByteArray bytes;
    if (stream.isSequential()) {
        bytes = stream.readAll();
    } else {
        const qint64 remaining = std::max<qint64>(0, stream.size() - stream.pos());
        bytes = QByteArray(static_cast<qsizetype>(remaining), Qt::Uninitialized);
        qint64 got = 0;
        // One call may deliver less than asked for, so reading goes on until all is there. An end
        // or error before that leaves a shorter buffer, cut to what arrived, and the parser then
        // judges it.
        while (got < remaining) {
            const qint64 n = stream.read(bytes.data() + got, remaining - got);
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    }
    LoadFromBytes(std::move(bytes), key);
}

// Taken by value so that a caller can move its bytes in. They are wiped whether loading succeeds
// or raises.
void TPassFile::LoadFromBytes(QByteArray bytes, const TKey256& key)
{
    // Plain bytes of an unencrypted container are secret as well.
    try {
        LoadFromMemory(bytes.constData(), bytes.size(), key);
    } catch (...) {
        WipeBytes(bytes);
        throw;
    }
    WipeBytes(bytes);
}

void TPassFile::LoadFromFile(const QString& fileName, const TKey256& key)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(LangText("Model", "txtCannotOpenFile").arg(fileName, f.errorString()));
    LoadFromStream(f, key);
}

// Goes over the root's children once to build the header and note where the data lies, then reads
// the data as the header prescribes. releaseSource, if given, is called on the encrypted path once
// the source has been decoded; the memory at begin may be gone from then on.
void TPassFile::LoadFromMemory(const char* begin, qsizetype size, const TKey256& key,
                               const std::function<void()>& releaseSource)
{
    const char* end = begin + size;
    TXmlPull x(begin, end);
    if (x.Next() != TXmlPull::xkStart || x.Empty)
        InvalidFormat();
    std::unique_ptr<TXmlNode> header;
    const char* dataStart = nullptr;
    bool dataEmpty = false;
    bool anyChild = false;
    for (;;) {
        const TXmlPull::TKind k = x.Next();
        if (k == TXmlPull::xkEof)
            InvalidFormat(); // the root never closed: a cut file
        if (k == TXmlPull::xkEnd)
            break;
        anyChild = true;
        if (!header && SameName(x.Name, "header")) {
            header = std::make_unique<TXmlNode>();
            FillNode(x, header.get(), 0);
            continue;
        }
        if (!dataStart && SameName(x.Name, "data")) {
            // Only the place behind the start tag is noted, because reading the data takes the
            // header, which may come later in the file.
            dataStart = x.Position();
            dataEmpty = x.Empty;
        }
        // Walks to the section's end tag, so a file that was cut is refused before any decoding or
        // decryption.
        if (!x.Skip())
            InvalidFormat();
    }
    if (!anyChild || !header)
        InvalidFormat();
    const TXmlNode* encryptedNode = header->GetChildNode(u"encrypted");
    // A header without the element means an encrypted container.
    const bool encrypted = encryptedNode ? BoolText(encryptedNode->Value, true) : true;
    TPassFileReader reader(*this, encrypted);
    std::optional<fl::THeapBulkScope> heap;
    // Smaller containers do without the heap helper. Its lead is half the size but at most 8 MB: a
    // 4 MB container gives 2 MB, a 100 MB one gives 8 MB.
    if (size >= (1 << 20)) {
        // The helper runs at most half the container's size ahead: a small database stays small.
        heap.emplace(true, static_cast<size_t>(std::min<qsizetype>(size / 2, qsizetype(8) << 20)));
        reader.UseBulkHeap(&*heap);
    }
    reader.ReadHeader(*header);
    header.reset();
    if (!dataStart)
        InvalidFormat();

    if (!encrypted) {
        // A second reader starts behind the data tag. It has not read that tag itself, so Empty is
        // handed over; otherwise it would take what follows <data/> for the sections.
        TXmlPull sections(dataStart, end);
        sections.Empty = dataEmpty;
        reader.ReadSections(sections);
        return;
    }

    // Base64 straight into one buffer, decrypted where it lies, inflated once.
    const char* textEnd =
        dataEmpty ? dataStart : static_cast<const char*>(std::memchr(dataStart, '<', static_cast<size_t>(end - dataStart)));
    if (!textEnd)
        textEnd = end;
    const QByteArrayView text = TrimBytes(QByteArrayView(dataStart, textEnd - dataStart));
    // Four Base64 characters carry three bytes, so 400 characters need at most 300. Padding makes
    // the result shorter, and the truncation below cuts it to the real count.
    QByteArray buffer(text.size() / 4 * 3, Qt::Uninitialized);
    AdviseHugePages(buffer);
    if (heap)
        heap->Ahead(buffer.constData(), static_cast<size_t>(buffer.size()));
    if (text.size() % 4 != 0)
        buffer = Base64Decode(QByteArray::fromRawData(text.data(), text.size())); // raises the right error
    else
        buffer.truncate(Base64DecodeInto(text.data(), text.size(), buffer.data()));
    // The source may be unmapped here, so text, dataStart and end must not be used below this
    // point.
    if (releaseSource)
        releaseSource();
    // Wipes on each way out, including the exceptions below. It is declared after the buffer and
    // so destroyed before it, and by its reference it wipes whatever the buffer holds at that
    // moment.
    struct Wiper {
        QByteArray& b;
        ~Wiper() { WipeBytes(b); }
    } wipeBuffer{buffer};

    if (EncType != etAES_ECB && EncType != etAES_CBC)
        InvalidPassword();
    // CBC needs at least two AES blocks of 16 bytes, ECB one. Shorter data is wrong whatever the
    // key, so it is not reported as a wrong password.
    if (buffer.size() < (EncType == etAES_CBC ? 32 : 16))
        throw ECipherException(LangText("Model", "txtInvalidFileFormat"));
    int64_t plainOffset = 0, plainSize = 0;
    try {
        // Decrypts within the buffer: the plain text begins plainOffset bytes in and is plainSize
        // bytes long.
        AESDecryptInPlace(buffer.data(), buffer.size(), key.data(), 32, EncType, plainOffset, plainSize);
    } catch (const ECipherException&) {
        // The final block did not check out: a wrong key.
        InvalidPassword();
    }
    const char* plain = buffer.constData() + plainOffset;
    const qsizetype plainLength = static_cast<qsizetype>(plainSize);
    if (!Compressed) {
        TXmlPull inner(plain, plain + plainLength);
        // A wrong key can get past the check of the final block by chance; noise without a single
        // start tag is caught here.
        if (inner.Next() != TXmlPull::xkStart)
            InvalidPassword();
        reader.ReadSections(inner);
        if (inner.AtEnd())
            InvalidPassword(); // the document was cut inside its sections
        return;
    }
    // Inflated while it is read: a damaged stream is a wrong key, wherever it shows.
    try {
        // Declared inside the try block, so an error destroys the window, which stops its thread
        // and wipes its text, before the handler runs. The compressed part of the buffer is used
        // up by it and must not be read again.
        TInflateWindow window(buffer.data() + plainOffset, plainLength);
        // The reader takes its pointers from the window when it is constructed, so this first fill
        // gives it text to start on.
        window.More(0);
        TXmlPull inner(window);
        if (inner.Next() != TXmlPull::xkStart)
            InvalidPassword();
        reader.ReadSections(inner);
        if (inner.AtEnd())
            InvalidPassword();
        // The order matters: WipeInput stops the thread and wipes input that Finish would still
        // need to inflate the rest.
        window.Finish();
        window.WipeInput();
    } catch (const EZDecompressionError&) {
        InvalidPassword();
    }
    // The window has wiped the compressed text and given its pages back; wiping the whole buffer
    // again would only bring them back. What lies around it is wiped here.
    WipeMemory(buffer.data(), static_cast<size_t>(plainOffset));
    // With an offset of 16, 1000 bytes of plain text and a buffer of 1024, the 16 bytes in front
    // were wiped above and the remaining 8 behind are wiped here.
    WipeMemory(buffer.data() + plainOffset + plainLength, static_cast<size_t>(buffer.size() - plainOffset - plainLength));
    // Leaves wipeBuffer an empty array at the return, so the pages given back are not touched once
    // more.
    buffer = QByteArray();
}
