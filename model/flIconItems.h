#pragma once
// Custom icons of a database. The entry model needs names, checksums, the hidden flag and copies;
// pictures and their XML build on these classes.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TIconItems;

class TIconItem {
public:
    explicit TIconItem(TIconItems* collection) : FCollection(collection) {}
    TIconItem(const TIconItem&) = delete;
    TIconItem& operator=(const TIconItem&) = delete;

    // Copies every field.
    void Assign(const TIconItem& source);
    TIconItems* Collection() const { return FCollection; }

    uint32_t CRC = 0;
    bool Hidden = false;
    QByteArray SmallData; // zlib-compressed pictures
    QByteArray LargeData;
    QString Name;

private:
    TIconItems* FCollection;
};

class TIconItems {
public:
    TIconItems() = default;
    TIconItems(const TIconItems&) = delete;
    TIconItems& operator=(const TIconItems&) = delete;

    TIconItem* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TIconItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    TIconItem* operator[](int index) const { return Items(index); }
    void Delete(int index) { FItems.erase(FItems.begin() + index); }
    void Clear() { FItems.clear(); }
    void Assign(const TIconItems& source);
    int IndexOf(const TIconItem* icon) const;

    // Name compared with ASCII letters folded.
    TIconItem* FindByName(const QString& name) const;
    int FindIcon(uint32_t crc) const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TIconItem>> FItems;
};
