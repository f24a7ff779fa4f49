#pragma once
// The favourites of the view's database: fingerprints of entries and folders in the user's order,
// compared without regard to case. A server database keeps them for the local user in a ".fav"
// file beside its local copy; any other database saves them with itself.
#include "model/flCurFile.h"

#include <QString>
#include <memory>

class TInfo2Item;
class TPassFile;

class TViewFavorites {
public:
    // The view's record and database; both outlive this object, the database may change or go.
    TViewFavorites(const TCurFile& ACurFile, const std::unique_ptr<TPassFile>& ADatabase);

    // Position of a fingerprint in the list; -1 when absent or without a database.
    qsizetype IndexOf(const QString& AFingerPrint) const;
    bool Contains(const TInfo2Item* AItem) const;
    // Appends the item when it is not there yet; true when the list changed.
    bool Add(const TInfo2Item* AItem);
    // Removes every occurrence of the item; true when the list changed.
    bool Remove(const TInfo2Item* AItem);
    // Exchanges the item with its neighbour step places away (-1 up, 1 down); false when the item
    // is absent or the neighbour would lie outside the list.
    bool Swap(const TInfo2Item* AItem, int AStep);
    // Takes AMoved out and puts it where APlace is (a drag in the favourites list); false when
    // either is absent or both are the same.
    bool MoveTo(const TInfo2Item* AMoved, const TInfo2Item* APlace);

    // The ".fav" file of the local copy.
    QString FileName() const;
    bool KeptApart() const;
    // Writes the list to the ".fav" file of a server database (replacing it); nothing otherwise.
    void SaveApart() const;
    // Reads the ".fav" file into the list when it exists.
    void LoadApart();

private:
    const TCurFile& FCurFile;
    const std::unique_ptr<TPassFile>& FDatabase;
};
