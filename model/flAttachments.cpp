/*
 * Keeps an entry's attached files in memory in compressed form and moves their content between
 * streams, files and Base64 text. Content is packed once on loading and unpacked only on saving;
 * copying, Base64 encoding and size totals work on the packed bytes. The list owns its attachments
 * and hands out plain pointers to them, which end with the item they point to.
 */
#include "model/flAttachments.h"
#include "platform/flLanguageData.h"

#include "model/FileFunctions.h"
#include "model/flInfoItems.h"
#include "platform/flExceptions.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>


TAttachment::TAttachment(TAttachments* collection) : LastModified(fl::Now()), FCollection(collection) {}

// The owning collection is left alone, so a copy still belongs to the list that created it.
void TAttachment::Assign(const TAttachment& source)
{
    if (&source == this)
        return;
    FileName = source.FileName;
    OriginalPath = source.OriginalPath;
    LastModified = source.LastModified;
    Data = source.Data;
}

// The result runs from 0 to 3. Content is not compared: new bytes under the same name, path and
// time count as 0.
int TAttachment::CountDifferences(const TAttachment& other) const
{
    int n = 0;
    if (FileName != other.FileName)
        ++n;
    if (OriginalPath != other.OriginalPath)
        ++n;
    if (!SameDateTimeSecond(LastModified, other.LastModified))
        ++n;
    return n;
}

TAttachment* TAttachments::Add()
{
    // Each item has its own heap object, so pointers returned earlier stay valid when the vector
    // grows.
    FItems.push_back(std::make_unique<TAttachment>(this));
    return FItems.back().get();
}

void TAttachments::Assign(const TAttachments& source)
{
    // Without this check, clearing the list would destroy the very items about to be copied.
    if (&source == this)
        return;
    FItems.clear();
    for (const auto& a : source.FItems)
        Add()->Assign(*a);
}

TAttachment* TAttachments::Find(const QString& fileName) const
{
    const int i = IndexOf(fileName);
    return i >= 0 ? Items(i) : nullptr;
}

int TAttachments::IndexOf(const QString& name) const
{
    // Names match regardless of case, and the first of several equal names wins.
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->FileName.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

void TAttachment::LoadFromStream(QIODevice& stream)
{
    QByteArray packed;
    QBuffer dest(&packed);
    dest.open(QIODevice::WriteOnly);
    // Packing goes into a local array, so an exception here leaves the previous content in place.
    CompressStream(stream, dest, {}, 1);
    dest.close();
    Data = std::move(packed);
}

void TAttachment::LoadFromFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(LangText("Model", "txtCannotOpenFile").arg(fileName, f.errorString()));
    // Loading comes first, so a failure leaves the old time too. The name and original path are
    // left to the caller.
    LoadFromStream(f);
    f.close();
    const QDateTime modified = QFileInfo(fileName).lastModified();
    if (modified.isValid())
        LastModified = fl::QDateTimeToDateTime(modified);
}

void TAttachment::SaveToStream(QIODevice& stream) const
{
    // QBuffer needs a non-const array; this copy shares its bytes with the member, so it costs
    // little.
    QByteArray packed = Data;
    QBuffer source(&packed);
    source.open(QIODevice::ReadOnly);
    DecompressStream(source, stream);
}

void TAttachment::SaveToFile(const QString& fileName) const
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(LangText("Model", "txtCannotCreateFile").arg(fileName, f.errorString()));
    SaveToStream(f);
}

void TAttachment::EncodeToStream(QIODevice& stream) const
{
    if (Data.isEmpty())
        return;
    const QByteArray text = Base64Encode(Data);
    if (stream.write(text) != text.size())
        throw Exception(QStringLiteral("Stream write error"));
}

uint32_t TAttachments::TotalSize() const
{
    uint32_t total = 0;
    for (const auto& a : FItems)
        total += static_cast<uint32_t>(a->Data.size());
    return total;
}
