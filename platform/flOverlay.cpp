/*
 * Keeps named resources behind the end of a file's own content, the image. The data of the
 * resources comes first, then a directory of fixed-size records, then a footer that says where the
 * directory starts. ReadOverlay begins at the footer and checks sizes and offsets before it
 * answers Ok; ReadOverlayData loads one resource and compares its SHA-256 digest.
 * UpdateOverlayResource never changes the file in place: it writes a complete new one, which
 * ReplaceFileWith renames over the old.
 */
#include "platform/flOverlay.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace flcore {
namespace {

constexpr char kMagic[8] = {'F', 'L', 'R', 'S', 'R', 'C', '0', '1'};
constexpr uint32_t kVersion = 1;
constexpr std::size_t kCopyStep = 1 << 20;

// Puts the number together byte by byte, lowest first, so the format depends neither on the
// machine's byte order nor on the alignment of p.
uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void Put64(uint8_t* p, uint64_t v)
{
    Put32(p, uint32_t(v));
    Put32(p + 4, uint32_t(v >> 32));
}

// pread may deliver less than asked for, hence the loop. Reaching the end of the file before n
// bytes counts as failure. The descriptor's own position does not move.
bool ReadAt(int fd, void* buf, std::size_t n, uint64_t offset)
{
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        const ssize_t r = pread(fd, p, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
        offset += static_cast<uint64_t>(r);
    }
    return true;
}

// A SHA-256 whose errors stick: once a step fails, FOk stays false and later steps are skipped, so
// callers need to check only Final. This also covers a context that could not be allocated. Not
// copyable, because two objects would free the same context.
class Digest {
public:
    Digest() : FCtx(EVP_MD_CTX_new()) { FOk = FCtx && EVP_DigestInit_ex(FCtx, EVP_sha256(), nullptr) == 1; }
    ~Digest() { EVP_MD_CTX_free(FCtx); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    void Update(const void* p, std::size_t n) { FOk = FOk && EVP_DigestUpdate(FCtx, p, n) == 1; }
    bool Final(uint8_t out[32])
    {
        unsigned int len = 0;
        FOk = FOk && EVP_DigestFinal_ex(FCtx, out, &len) == 1 && len == 32;
        return FOk;
    }

private:
    EVP_MD_CTX* FCtx;
    bool FOk;
};

// Copies size bytes at offset of from to the end of to, hashing them on the way.
bool CopyRange(int from, uint64_t offset, uint64_t size, int to, Digest* digest)
{
    // At most 1 MiB is held at a time: a range of 2.5 MiB goes in steps of 1, 1 and 0.5 MiB. An
    // empty range succeeds without reading.
    std::vector<uint8_t> buf(static_cast<std::size_t>(std::min<uint64_t>(size, kCopyStep)));
    while (size > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size, kCopyStep));
        if (!ReadAt(from, buf.data(), n, offset) || !WriteAll(to, buf.data(), n)) return false;
        if (digest) digest->Update(buf.data(), n);
        offset += n;
        size -= n;
    }
    return true;
}

// Reads errno, so it has to be called before anything else can change it.
std::string ErrnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

TOverlayStatus ReadOverlay(int fd, TOverlay& overlay)
{
    overlay = TOverlay();
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return TOverlayStatus::IoError;
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    // Without a footer the whole file is image; an update then appends its first resource behind
    // it.
    overlay.ImageSize = fileSize;
    if (fileSize < kOverlayFooterSize) return TOverlayStatus::NoOverlay;
    uint8_t footer[kOverlayFooterSize];
    if (!ReadAt(fd, footer, sizeof footer, fileSize - kOverlayFooterSize)) return TOverlayStatus::IoError;
    if (std::memcmp(footer, kMagic, sizeof kMagic) != 0) return TOverlayStatus::NoOverlay;
    // The footer is recognised, so the whole file no longer counts as image. The real size is
    // entered only after all checks have passed.
    overlay.ImageSize = 0;
    const uint32_t version = Get32(footer + 8);
    const uint32_t count = Get32(footer + 12);
    const uint64_t dirOffset = Get64(footer + 16);
    const uint64_t imageSize = Get64(footer + 24);
    // The count is limited before it decides how much memory the directory takes.
    if (version != kVersion || count > kOverlayMaxRecords) return TOverlayStatus::Damaged;
    const uint64_t dirSize = uint64_t(count) * kOverlayRecordSize;
    // The first test keeps the subtraction after it from wrapping below zero. The directory must
    // end exactly where the footer begins, and the image may not reach into it.
    if (dirOffset > fileSize || fileSize - dirOffset != dirSize + kOverlayFooterSize || imageSize > dirOffset)
        return TOverlayStatus::Damaged;
    std::vector<uint8_t> dir(static_cast<std::size_t>(dirSize));
    if (dirSize && !ReadAt(fd, dir.data(), dir.size(), dirOffset)) return TOverlayStatus::IoError;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = dir.data() + std::size_t(i) * kOverlayRecordSize;
        TOverlayRecord rec;
        rec.Type = Get32(r);
        rec.Language = Get32(r + 4);
        const char* name = reinterpret_cast<const char*>(r + 8);
        const std::size_t nameLen = strnlen(name, kOverlayNameSize);
        // A name must be present and end with a zero byte inside its field; a field filled to the
        // last byte has no room for one.
        if (nameLen == 0 || nameLen == kOverlayNameSize) return TOverlayStatus::Damaged;
        rec.Name.assign(name, nameLen);
        rec.Offset = Get64(r + 40);
        rec.Size = Get64(r + 48);
        std::memcpy(rec.Digest, r + 56, 32);
        // The data must lie between the image and the directory. The size is compared with the
        // room left, since offset plus size could overflow: with the directory at 1000 and an
        // offset of 900, at most 100 bytes fit.
        if (rec.Offset < imageSize || rec.Offset > dirOffset || rec.Size > dirOffset - rec.Offset)
            return TOverlayStatus::Damaged;
        overlay.Records.push_back(std::move(rec));
    }
    overlay.ImageSize = imageSize;
    return TOverlayStatus::Ok;
}

// Returns the first match as a pointer into overlay.Records, valid only until that list changes or
// goes away.
const TOverlayRecord* FindOverlayRecord(const TOverlay& overlay, uint32_t type, const std::string& name,
                                        uint32_t language)
{
    for (const TOverlayRecord& r : overlay.Records)
        if (r.Type == type && r.Language == language && r.Name == name) return &r;
    return nullptr;
}

bool ReadOverlayData(int fd, const TOverlayRecord& record, std::vector<uint8_t>& data)
{
    data.clear();
    // Keeps the size within the range of size_t, so the cast below cannot cut it short.
    if (record.Size > SIZE_MAX / 2) return false;
    data.resize(static_cast<std::size_t>(record.Size));
    if (!data.empty() && !ReadAt(fd, data.data(), data.size(), record.Offset)) return false;
    Digest d;
    d.Update(data.data(), data.size());
    uint8_t digest[32];
    // Bytes that do not match their digest are not left for the caller.
    if (!d.Final(digest) || std::memcmp(digest, record.Digest, 32) != 0) {
        data.clear();
        return false;
    }
    return true;
}

// Replaces the resource with this type, name and language, or adds it behind the others. The
// remaining resources are copied and their digests checked on the way. On failure the existing
// file stays as it was and error holds the message.
bool UpdateOverlayResource(const std::string& path, uint32_t type, const std::string& name, uint32_t language,
                           const uint8_t* data, std::size_t size, std::string& error)
{
    if (name.empty() || name.size() >= kOverlayNameSize) {
        error = "Invalid resource name.";
        return false;
    }
    const int src = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (src < 0) {
        error = ErrnoText("Could not open file");
        return false;
    }
    struct stat st;
    TOverlay overlay;
    // Both Ok and NoOverlay go on; with NoOverlay the list of records is empty.
    const TOverlayStatus status = fstat(src, &st) == 0 ? ReadOverlay(src, overlay) : TOverlayStatus::IoError;
    if (status == TOverlayStatus::Damaged || status == TOverlayStatus::IoError) {
        error = status == TOverlayStatus::Damaged ? "The resources of the file are damaged." : ErrnoText("Read error");
        close(src);
        return false;
    }
    // Writes strictly from front to back, and pos has to keep step with each write because the
    // directory is built from it. With an image of 1000 bytes and resources of 200 and 50, the
    // offsets are 1000 and 1200 and the directory starts at 1250.
    auto writeFile = [&](int dst) {
        bool ok = CopyRange(src, 0, overlay.ImageSize, dst, nullptr);
        std::vector<TOverlayRecord> out;
        uint64_t pos = overlay.ImageSize;
        bool replaced = false;
        auto addNew = [&] {
            TOverlayRecord rec;
            rec.Type = type;
            rec.Language = language;
            rec.Name = name;
            rec.Offset = pos;
            rec.Size = size;
            Digest d;
            d.Update(data, size);
            ok = ok && d.Final(rec.Digest) && WriteAll(dst, data, size);
            pos += size;
            out.push_back(rec);
        };
        for (const TOverlayRecord& r : overlay.Records) {
            if (!ok) break;
            if (r.Type == type && r.Language == language && r.Name == name) {
                addNew();
                replaced = true;
                continue;
            }
            Digest d;
            ok = CopyRange(src, r.Offset, r.Size, dst, &d);
            TOverlayRecord copy = r;
            uint8_t digest[32];
            // A kept resource whose data no longer matches its digest is damage, not something to carry on.
            if (ok && (!d.Final(digest) || std::memcmp(digest, r.Digest, 32) != 0)) {
                ok = false;
                // A failed comparison sets no errno, but the error text is built from it.
                errno = EINVAL;
            }
            copy.Offset = pos;
            pos += r.Size;
            out.push_back(copy);
        }
        if (ok && !replaced) addNew();
        if (!ok) return false;
        // Filled with zeros, which supply the end of each name that ReadOverlay looks for.
        std::vector<uint8_t> dir(out.size() * kOverlayRecordSize + kOverlayFooterSize, 0);
        for (std::size_t i = 0; i < out.size(); ++i) {
            uint8_t* r = dir.data() + i * kOverlayRecordSize;
            Put32(r, out[i].Type);
            Put32(r + 4, out[i].Language);
            std::memcpy(r + 8, out[i].Name.data(), out[i].Name.size());
            Put64(r + 40, out[i].Offset);
            Put64(r + 48, out[i].Size);
            std::memcpy(r + 56, out[i].Digest, 32);
        }
        uint8_t* f = dir.data() + out.size() * kOverlayRecordSize;
        std::memcpy(f, kMagic, sizeof kMagic);
        Put32(f + 8, kVersion);
        Put32(f + 12, static_cast<uint32_t>(out.size()));
        Put64(f + 16, pos);
        Put64(f + 24, overlay.ImageSize);
        return WriteAll(dst, dir.data(), dir.size());
    };
    // Passes on the permission bits without the file type, so an executable stays executable.
    const TReplaceResult result = ReplaceFileWith(path, st.st_mode & 07777, writeFile);
    switch (result) {
    case TReplaceResult::Done: break;
    case TReplaceResult::CreateFailed: error = ErrnoText("Could not create file"); break;
    case TReplaceResult::WriteFailed: error = ErrnoText("Could not write file"); break;
    case TReplaceResult::RenameFailed: error = ErrnoText("Could not replace file"); break;
    }
    // Closed after the error text is built, because close may change errno.
    close(src);
    return result == TReplaceResult::Done;
}

// write may take only part of the data, so it goes on from where the last call stopped; a call
// interrupted by a signal is repeated.
bool WriteAll(int fd, const void* buf, std::size_t n)
{
    auto* p = static_cast<const uint8_t*>(buf);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Readers of path see either the old file or the complete new one. On failure the temporary file
// is removed and errno tells the reason.
TReplaceResult ReplaceFileWith(const std::string& path, unsigned mode, const std::function<bool(int fd)>& write)
{
    const std::size_t slash = path.rfind('/');
    // The temporary file has to be in the same folder, since rename does not work across file
    // systems: "data/app" gives "data/.fltmp.XXXXXX".
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string tmpl = folder + ".fltmp.XXXXXX";
    const int fd = mkostemp(tmpl.data(), O_CLOEXEC); // 0600 until it is complete
    if (fd < 0) return TReplaceResult::CreateFailed;
    // Flushed before the rename; otherwise a crash could leave the new name on a file whose
    // content never reached the disk.
    bool ok = write(fd) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    int failure = errno;
    // Some write errors are reported only by close, so its result counts too.
    if (close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    TReplaceResult result = ok ? TReplaceResult::Done : TReplaceResult::WriteFailed;
    if (ok && rename(tmpl.c_str(), path.c_str()) != 0) {
        result = TReplaceResult::RenameFailed;
        failure = errno;
    }
    if (result != TReplaceResult::Done) {
        unlink(tmpl.c_str());
        errno = failure;
        return result;
    }
    // The rename itself must survive a crash too: the folder entry is flushed.
    const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file is already replaced at this point, so a folder that cannot be opened or flushed
    // does not turn the result into a failure.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return TReplaceResult::Done;
}

} // namespace flcore
