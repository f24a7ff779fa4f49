#include "model/flIconItems.h"

namespace {

bool SameAsciiFolded(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        ushort x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'a' && x <= 'z')
            x -= 32;
        if (y >= 'a' && y <= 'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

void TIconItem::Assign(const TIconItem& source)
{
    if (&source == this)
        return;
    CRC = source.CRC;
    Hidden = source.Hidden;
    SmallData = source.SmallData;
    LargeData = source.LargeData;
    Name = source.Name;
}

TIconItem* TIconItems::Add()
{
    FItems.push_back(std::make_unique<TIconItem>(this));
    return FItems.back().get();
}

void TIconItems::Assign(const TIconItems& source)
{
    if (&source == this)
        return;
    FItems.clear();
    for (const auto& i : source.FItems)
        Add()->Assign(*i);
}

int TIconItems::IndexOf(const TIconItem* icon) const
{
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].get() == icon)
            return static_cast<int>(i);
    }
    return -1;
}

TIconItem* TIconItems::FindByName(const QString& name) const
{
    for (const auto& i : FItems) {
        if (SameAsciiFolded(i->Name, name))
            return i.get();
    }
    return nullptr;
}

int TIconItems::FindIcon(uint32_t crc) const
{
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->CRC == crc)
            return static_cast<int>(i);
    }
    return -1;
}
