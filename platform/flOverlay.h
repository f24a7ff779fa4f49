#pragma once
// Resources of a program file, kept in an overlay appended to the ELF image (which the loader
// ignores): the resources' data, then a directory of fixed 96-byte records keyed by type, name
// and language, each with the SHA-256 of its data, then a 32-byte footer with a magic. Readers
// check the magic, every size and every range, and each record's digest before its data is used;
// anything else is refused. No Qt: the stub links this too.
//
// Record: u32 type, u32 language, name (32 bytes, NUL-padded, at least one NUL), u64 offset,
// u64 size, SHA-256 (32 bytes), 8 zero bytes. Footer: "FLRSRC01", u32 version 1, u32 record
// count, u64 directory offset, u64 image size. All numbers little-endian; offsets from the
// start of the file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace flcore {

constexpr uint32_t kRtRcData = 10;
constexpr int kOverlayRecordSize = 96;
constexpr int kOverlayFooterSize = 32;
constexpr int kOverlayNameSize = 32;
constexpr uint32_t kOverlayMaxRecords = 4096;

struct TOverlayRecord {
    uint32_t Type = 0;
    uint32_t Language = 0;
    std::string Name;
    uint64_t Offset = 0;
    uint64_t Size = 0;
    uint8_t Digest[32] = {};
};

struct TOverlay {
    uint64_t ImageSize = 0; // the program file without its overlay
    std::vector<TOverlayRecord> Records;
};

enum class TOverlayStatus { Ok, NoOverlay, Damaged, IoError };

// Reads the directory of the open file. NoOverlay: the file ends without the magic (then
// ImageSize is the whole file and there are no records).
TOverlayStatus ReadOverlay(int fd, TOverlay& overlay);
// Exact match of type, name (case-sensitive) and language; null when none.
const TOverlayRecord* FindOverlayRecord(const TOverlay& overlay, uint32_t type, const std::string& name,
                                        uint32_t language);
// The record's data; false on a read failure or a digest that does not match.
bool ReadOverlayData(int fd, const TOverlayRecord& record, std::vector<uint8_t>& data);

// Rewrites path with the resource added (or its data replaced when type, name and language
// exist), keeping the image and every other resource. The new file is written beside path, kept
// at path's mode, flushed and renamed over it, so a failure leaves path as it was. False with a
// text in error on failure (a damaged overlay included).
bool UpdateOverlayResource(const std::string& path, uint32_t type, const std::string& name, uint32_t language,
                           const uint8_t* data, std::size_t size, std::string& error);

// Replacing a whole file without Qt, for the resource writer and the stub's output.
enum class TReplaceResult { Done, CreateFailed, WriteFailed, RenameFailed };
// Replaces path by the file write fills through the descriptor it is given: a new file beside
// path (".fltmp." and six random characters, 0600 while it is written) that gets mode, is flushed
// and renamed over path, then the folder is flushed. A failure of write or of any step leaves path
// as it was and removes the new file; errno then says why.
TReplaceResult ReplaceFileWith(const std::string& path, unsigned mode, const std::function<bool(int fd)>& write);
// Writes all n bytes, again after an interruption by a signal.
bool WriteAll(int fd, const void* data, std::size_t n);

} // namespace flcore
