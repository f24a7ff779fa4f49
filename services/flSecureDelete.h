#pragma once
// Wiping a file so that neither its contents, nor its extended attributes (the stand-in for
// alternate data streams), nor its name stay readable: the data is overwritten up to whole
// blocks of the file system, the file gets a random name and is then removed. Every failure is
// raised (EOSError with the system's text); nothing is left half done without telling the caller.
#include <QString>
#include <cstdint>

// Wipes and deletes the file. random: overwrite with bytes of the cryptographic generator,
// otherwise with zeros. Refuses (EOSError EINVAL) an empty name, a folder, a symbolic link and
// anything but a regular file; refuses (EOSError EBUSY) a file that another open holds.
void SecureDeleteFile(const QString& fileName, bool random = true);

// Allocation unit of the file's file system in bytes; 4096 when it cannot be asked.
int64_t GetClusterSize(const QString& fileName);

// The same folder and extension, with a base name of 32 random upper-case hexadecimal digits.
QString RandomHexFileName(const QString& fileName);

// Overwrites an open file's content up to whole blocks (extending it for the writing), flushes
// it to disk and cuts it back to its size.
void OverwriteFileData(int fd, int64_t blockSize, bool random);
