/*
 * Turns a set and an index into a drawable picture: IconRows gives the row, the row names the
 * picture, and Recolour paints it in the one colour that ColourFor picks. CatalogueIcon wraps this
 * in an icon engine that goes through the same path whenever it paints, so an icon already handed
 * out follows a change of style. An index outside its set gives an empty result.
 */
#include "services/flIconCatalogue.h"

#include "services/flTheme.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace {

// Symbolic pictures are drawn in one colour; the styles give them theirs.
const char* ColourFor(TIconSet set, bool dark, bool disabled)
{
    // Tested first, so that disabled pictures look alike in all sets.
    if (disabled)
        return dark ? "#5f6368" : "#a0a4a8";
    if (set == TIconSet::Entry || set == TIconSet::Storage || set == TIconSet::Service)
        return dark ? "#8ab8e6" : "#0d4e88";
    return dark ? "#e8eaed" : "#2e3436";
}

QByteArray Recolour(const char* svg, const char* colour)
{
    // The word boundary keeps the three-digit form from matching the start of a longer number.
    // Named colours and "none" are not matched and stay.
    static const QRegularExpression colours(QStringLiteral("#[0-9a-fA-F]{6}\\b|#[0-9a-fA-F]{3}\\b|rgb\\([^)]*\\)"));
    QString text = QString::fromUtf8(svg);
    text.replace(colours, QString::fromLatin1(colour));
    // Shapes without a colour of their own take the root's.
    const qsizetype root = text.indexOf(QLatin1String("<svg"));
    // The attribute goes right behind the four characters of "<svg".
    if (root >= 0)
        text.insert(root + 4, QStringLiteral(" fill=\"%1\"").arg(QString::fromLatin1(colour)));
    return text.toUtf8();
}

class TCatalogueEngine : public QIconEngine {
public:
    TCatalogueEngine(TIconSet set, int index, bool disabled) : FSet(set), FIndex(index), FDisabled(disabled) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Either the flag or the mode is enough for the disabled colour. Empty SVG text makes the
        // renderer invalid, and nothing is drawn.
        QSvgRenderer renderer(IconSvg(FSet, FIndex, DarkStyle(), FDisabled || mode == QIcon::Disabled));
        if (renderer.isValid())
            renderer.render(painter, rect);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new pixmap has undefined contents, and the picture does not cover all of it.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QIconEngine* clone() const override { return new TCatalogueEngine(FSet, FIndex, FDisabled); }

private:
    TIconSet FSet;
    int FIndex;
    bool FDisabled;
};

} // namespace

int IconCount(TIconSet set)
{
    int count = 0;
    IconRows(set, count);
    return count;
}

QString IconMeaning(TIconSet set, int index)
{
    int count = 0;
    const TIconRow* rows = IconRows(set, count);
    return index >= 0 && index < count ? QString::fromUtf8(rows[index].Meaning) : QString();
}

QByteArray IconSvg(TIconSet set, int index, bool dark, bool disabled)
{
    int count = 0;
    const TIconRow* rows = IconRows(set, count);
    if (index < 0 || index >= count)
        return {};
    const char* picture = IconPicture(rows[index].Picture);
    return picture ? Recolour(picture, ColourFor(set, dark, disabled)) : QByteArray();
}

QByteArray ResourceSvgByName(const QString& name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(SVG_COLOR_N|SVG_COLOR_D|SVG_DARK_N|SVG_DARK_D|ICO|SVG_STORAGE_LIGHT|SVG_STORAGE_DARK|"
                       "XICO_SERVICE|TRAY)_(\\d{1,3})$"));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return {};
    const QString kind = m.captured(1);
    // At most three digits, so the conversion cannot overflow; IconSvg rejects a number beyond the
    // set.
    const int index = m.captured(2).toInt();
    // "SVG_DARK_D_5" has the kind "SVG_DARK_D": dark by its start, disabled by its last letter.
    if (kind.startsWith(QLatin1String("SVG_COLOR")) || kind.startsWith(QLatin1String("SVG_DARK")))
        return IconSvg(TIconSet::Main, index, kind.startsWith(QLatin1String("SVG_DARK")), kind.endsWith(u'D'));
    if (kind == QLatin1String("ICO"))
        return IconSvg(TIconSet::Entry, index, false);
    if (kind.startsWith(QLatin1String("SVG_STORAGE")))
        return IconSvg(TIconSet::Storage, index, kind.endsWith(QLatin1String("DARK")));
    if (kind == QLatin1String("XICO_SERVICE"))
        return IconSvg(TIconSet::Service, index, false);
    return IconSvg(TIconSet::Tray, index, false);
}

QIcon CatalogueIcon(TIconSet set, int index, bool disabled)
{
    if (index < 0 || index >= IconCount(set))
        return QIcon();
    // QIcon takes ownership of the engine.
    return QIcon(new TCatalogueEngine(set, index, disabled));
}
