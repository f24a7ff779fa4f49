#include "services/flImageLists.h"

#include <QFileIconProvider>
#include <QFileInfo>

QIcon TSvgImageList::Icon(int index) const
{
    if (Images.empty())
        return CatalogueIcon(Set, index, Disabled);
    if (index < 0 || index >= int(Images.size()))
        return QIcon();
    return CatalogueIcon(Set, Images[size_t(index)], Disabled);
}

QPixmap TSvgImageList::Pixmap(int index) const
{
    return Icon(index).pixmap(Width, Width);
}

QIcon TSystemImageList::Icon(const QString& path) const
{
    if (!Attached)
        return QIcon();
    // The provider is shared by both lists and lives for the run, as the desktop's lists do.
    static QFileIconProvider* provider = new QFileIconProvider;
    return provider->icon(QFileInfo(path));
}
