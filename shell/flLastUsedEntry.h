#pragma once
// The entry whose linked encrypted file was last handed to the file tools program. The
// automation request for that file's password prefers it and clears the record. Kept by
// fingerprint, never by pointer: the editor's working copy dies with the dialog.
#include <QString>
#include <cstdint>

struct TLastUsedEntry {
    QString EntryFingerPrint; // LastUsedEntry
    uint32_t Ticks = 0;       // LastUsedTicks: monotonic milliseconds
    QString FileFieldName;    // LastUsedFileField: the link's file name
    QString FileFieldFolder;  // and its folder
    bool IsSet() const { return !EntryFingerPrint.isEmpty(); }
    void Clear() { *this = TLastUsedEntry(); }
};

TLastUsedEntry& LastUsedEntry();
