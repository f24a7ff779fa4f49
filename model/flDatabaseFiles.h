#pragma once
// File kinds of databases, told by their first bytes.
#include <QString>
#include <cstdint>

class QIODevice;

enum TFileType : int32_t { ftFRLD, ftFRL, ftFRLX, ftFRLE, ftUnknown };

// Kind of a stream's first 64 bytes; the stream is left at position 0. Never raises.
TFileType DetectStreamFileType(QIODevice& stream);
// Kind of a file; raises when the file cannot be opened.
TFileType DetectFileType(const QString& fileName);
