#include "model/flAttachments.h"

#include "model/flInfoItems.h"


TAttachment::TAttachment(TAttachments* collection) : LastModified(fl::Now()), FCollection(collection) {}

void TAttachment::Assign(const TAttachment& source)
{
    if (&source == this)
        return;
    FileName = source.FileName;
    OriginalPath = source.OriginalPath;
    LastModified = source.LastModified;
    Data = source.Data;
}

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
    FItems.push_back(std::make_unique<TAttachment>(this));
    return FItems.back().get();
}

void TAttachments::Assign(const TAttachments& source)
{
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
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->FileName.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}
