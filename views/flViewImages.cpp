/*
 * Serves one range of indexes from two sources: below kFirstCustomImageIndex an icon comes from
 * the shared catalogue, from there on out of FCustom, which LoadCustomIcons fills anew for each
 * database.
 */
#include "views/flViewImages.h"

#include "model/flPassFile.h"
#include "services/flIconCatalogue.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"

#include <QImage>

int TViewImageList::Count() const
{
    return kFirstCustomImageIndex + CustomCount();
}

QIcon TViewImageList::Icon(int index) const
{
    if (index < 0)
        return {};
    // Custom icons start at a fixed index however many icons the catalogue has, so an index
    // between the catalogue's end and that start gives a null icon.
    if (index < kFirstCustomImageIndex)
        return index < IconCount(TIconSet::Entry) ? CatalogueIcon(TIconSet::Entry, index) : QIcon();
    const size_t custom = size_t(index - kFirstCustomImageIndex);
    return custom < FCustom.size() ? FCustom[custom] : QIcon();
}

QPixmap TViewImageList::Pixmap(int index) const
{
    const QIcon icon = Icon(index);
    return icon.isNull() ? QPixmap() : icon.pixmap(FSize, FSize);
}

void TViewImageList::LoadCustomIcons(const TPassFile* database)
{
    FCustom.clear();
    if (!database)
        return;
    const TIconItems& icons = database->IconItems();
    FCustom.reserve(size_t(icons.Count()));
    for (int i = 0; i < icons.Count(); ++i) {
        const QImage picture = IconItemToBitmap(*icons[i], FSize, FSize);
        FCustom.push_back(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
    }
}
