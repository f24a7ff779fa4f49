#pragma once
// The view's image lists: the shared entry icons of the catalogue followed by the database's
// custom icons, so a custom icon i shows at kFirstCustomImageIndex + i.
#include <QIcon>
#include <QPixmap>
#include <vector>

class TPassFile;

class TViewImageList {
public:
    explicit TViewImageList(int size) : FSize(size) {}
    int Size() const { return FSize; }
    // Shared icons plus the custom icons loaded last.
    int Count() const;
    // The shared icons come from the catalogue in the current style; an index outside the list
    // gives a null icon.
    QIcon Icon(int index) const;
    QPixmap Pixmap(int index) const;
    // Drops the previous database's custom icons and renders this database's ones (null: none).
    // An icon that renders nothing keeps its place as an empty picture, so later indexes hold.
    void LoadCustomIcons(const TPassFile* database);
    int CustomCount() const { return int(FCustom.size()); }

private:
    int FSize;
    std::vector<QIcon> FCustom;
};
