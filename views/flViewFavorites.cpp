/*
 * Edits the fingerprint list that the database itself holds, FDatabase->Favorites, and stores it
 * encrypted in a file of its own for a server database. Contains, Swap and MoveTo go through
 * IndexOf, whose -1 stands for an absent fingerprint and for a missing database alike. Edits touch
 * the list in memory; SaveApart has to be called to write it.
 */
#include "views/flViewFavorites.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"

#include <QFileInfo>

TViewFavorites::TViewFavorites(const TCurFile& ACurFile, const std::unique_ptr<TPassFile>& ADatabase)
    : FCurFile(ACurFile), FDatabase(ADatabase)
{
}

qsizetype TViewFavorites::IndexOf(const QString& AFingerPrint) const
{
    if (!FDatabase)
        return -1;
    const QStringList& favorites = FDatabase->Favorites;
    for (qsizetype k = 0; k < favorites.size(); ++k)
        if (favorites[k].compare(AFingerPrint, Qt::CaseInsensitive) == 0)
            return k;
    return -1;
}

bool TViewFavorites::Contains(const TInfo2Item* AItem) const
{
    return AItem && IndexOf(AItem->FingerPrint()) >= 0;
}

bool TViewFavorites::Add(const TInfo2Item* AItem)
{
    if (!FDatabase || !AItem || Contains(AItem))
        return false;
    FDatabase->Favorites.append(AItem->FingerPrint());
    return true;
}

bool TViewFavorites::Remove(const TInfo2Item* AItem)
{
    if (!FDatabase || !AItem)
        return false;
    QStringList& favorites = FDatabase->Favorites;
    bool removed = false;
    // Backwards, so a removal does not shift the positions still to be tested.
    for (qsizetype i = favorites.size() - 1; i >= 0; --i)
        if (favorites[i].compare(AItem->FingerPrint(), Qt::CaseInsensitive) == 0) {
            favorites.removeAt(i);
            removed = true;
        }
    return removed;
}

bool TViewFavorites::Swap(const TInfo2Item* AItem, int AStep)
{
    if (!AItem)
        return false;
    const qsizetype i = IndexOf(AItem->FingerPrint());
    // A position of 0 or more proves that the database is there, so it may be used here. With
    // three favourites, item 2 and step 1 ask for place 3 and are refused.
    if (i < 0 || i + AStep < 0 || i + AStep >= FDatabase->Favorites.size())
        return false;
    FDatabase->Favorites.swapItemsAt(i, i + AStep);
    return true;
}

bool TViewFavorites::MoveTo(const TInfo2Item* AMoved, const TInfo2Item* APlace)
{
    if (!AMoved || !APlace)
        return false;
    const qsizetype t = IndexOf(APlace->FingerPrint());
    const qsizetype s = IndexOf(AMoved->FingerPrint());
    if (t < 0 || s < 0 || t == s)
        return false;
    QStringList& favorites = FDatabase->Favorites;
    // Both positions date from before the removal: in A B C D, moving A to C gives B C A D, and
    // moving D to B gives A D B C.
    favorites.removeAt(s);
    favorites.insert(t, AMoved->FingerPrint());
    return true;
}

QString TViewFavorites::FileName() const
{
    const QFileInfo local(FCurFile.LocalFileName);
    return local.path() + QLatin1Char('/') + local.completeBaseName() + QStringLiteral(".fav");
}

bool TViewFavorites::KeptApart() const
{
    return FCurFile.Location == flFRDServer;
}

void TViewFavorites::SaveApart() const
{
    if (FDatabase && KeptApart())
        SaveStringsEncrypted(FDatabase->Favorites, FileName());
}

void TViewFavorites::LoadApart()
{
    const QString fav = FileName();
    if (FDatabase && QFileInfo::exists(fav))
        LoadStringsEncrypted(FDatabase->Favorites, fav);
}
