#pragma once
// Image lists of the shared data module.
#include "services/flIconCatalogue.h"

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <vector>

// An image list over the icon catalogue: the images of one set at one size, drawn for the
// current style whenever they are asked for.
struct TSvgImageList {
    TSvgImageList(TIconSet set = TIconSet::Main, bool disabled = false, int width = 16)
        : Set(set), Disabled(disabled), Width(width) {}
    TIconSet Set = TIconSet::Main;
    bool Disabled = false;
    int Width = 16;
    // When not empty: the catalogue index of each image, in list order (a list filled image by
    // image); otherwise the list shows the whole set.
    std::vector<int> Images;
    int Count() const { return Images.empty() ? IconCount(Set) : int(Images.size()); }
    QIcon Icon(int index) const;
    QPixmap Pixmap(int index) const;
};

// The desktop's file icons (the icon provider of the widget library), small or large, shared by
// every view that lists files.
struct TSystemImageList {
    int Width = 16;
    // Attached by InitImageLists; until then no icons.
    bool Attached = false;
    QIcon Icon(const QString& path) const;
    QPixmap Pixmap(const QString& path) const { return Icon(path).pixmap(Width, Width); }
};
