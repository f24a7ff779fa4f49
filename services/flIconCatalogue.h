#pragma once
// The icon catalogue: every image index of the program's icon lists mapped to an SVG picture,
// in a light and a dark variant and, for the main icons, a disabled variant. Resource names as
// the icon lists load them ("SVG_COLOR_N_5", "SVG_DARK_D_5", "ICO_12", "SVG_STORAGE_LIGHT_3",
// "XICO_SERVICE_0", "TRAY_0") resolve through ResourceSvgByName.
#include <QByteArray>
#include <QIcon>
#include <QString>

enum class TIconSet { Main, Entry, Storage, Service, Tray };

struct TIconRow {
    int Picture;
    const char* Meaning;
};
// The generated tables (services/icons/flIconData.cpp).
const TIconRow* IconRows(TIconSet set, int& count);
const char* IconPicture(int picture);

int IconCount(TIconSet set);
// What the picture of an index stands for ("password hidden", "folder", ...).
QString IconMeaning(TIconSet set, int index);
// The SVG text of an index in the light or dark style; empty outside the set.
QByteArray IconSvg(TIconSet set, int index, bool dark, bool disabled = false);
QByteArray ResourceSvgByName(const QString& name);
// An icon for the current style (DarkStyle of the theme).
QIcon CatalogueIcon(TIconSet set, int index, bool disabled = false);
