#pragma once
// Files attached to an entry. The entry model needs the list, its copy and the attributes it
// compares; content handling (streams, files, Base64) builds on these classes.
#include "platform/flDateTime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;
class TAttachments;

class TAttachment {
public:
    explicit TAttachment(TAttachments* collection);
    TAttachment(const TAttachment&) = delete;
    TAttachment& operator=(const TAttachment&) = delete;

    // Copies name, original path, modification time and the stored content.
    void Assign(const TAttachment& source);
    // Differing file name, original path and modification time (beyond one second).
    int CountDifferences(const TAttachment& other) const;

    // Stores the stream's content from its position, compressed (zlib level 1).
    void LoadFromStream(QIODevice& stream);
    // LoadFromStream of the file, then the file's modification time (kept when unreadable).
    void LoadFromFile(const QString& fileName);
    // Writes the decompressed content at the stream's position.
    void SaveToStream(QIODevice& stream) const;
    void SaveToFile(const QString& fileName) const;
    // Base64 of the stored (compressed) content; nothing when empty.
    void EncodeToStream(QIODevice& stream) const;

    TAttachments* Collection() const { return FCollection; }

    QString FileName;
    QString OriginalPath;
    QByteArray Data; // content as stored (zlib-compressed)
    TDateTime LastModified = 0;

private:
    TAttachments* FCollection;
};

class TAttachments {
public:
    TAttachments() = default;
    TAttachments(const TAttachments&) = delete;
    TAttachments& operator=(const TAttachments&) = delete;

    TAttachment* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TAttachment* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    TAttachment* operator[](int index) const { return Items(index); }
    void Delete(int index) { FItems.erase(FItems.begin() + index); }
    void Clear() { FItems.clear(); }
    void Assign(const TAttachments& source);
    TAttachment* Find(const QString& fileName) const;
    int IndexOf(const QString& name) const;
    // Sum of the stored (compressed) sizes.
    uint32_t TotalSize() const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TAttachment>> FItems;
};
