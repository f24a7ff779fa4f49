/*
 * Holds the pictures as SVG text and draws them, either once into a pixmap of a given size or
 * through a widget that redraws them at its current size. Both ways fetch the text from
 * ResourceSvg(), where an unknown name gives empty data; the renderer then turns invalid and
 * nothing is drawn.
 */
#include "services/flResources.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {

// White shapes without a background of their own, so the picture needs a darker surface behind it.
// The viewBox, 400 by 64, is what the renderer reports as default size.
const char LogoTopSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 400 64">
<g fill="none" stroke="#ffffff" stroke-width="4"><rect x="8" y="26" width="36" height="30" rx="4"/>
<path d="M16 26v-8a10 10 0 0 1 20 0v8"/></g><circle cx="26" cy="40" r="4" fill="#ffffff"/>
<text x="58" y="44" font-family="sans-serif" font-size="26" fill="#ffffff">Ferrolock Keep</text></svg>)";

const char AboutClientSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 524 280">
<rect width="524" height="280" fill="#0d4e88"/>
<g fill="none" stroke="#ffffff" stroke-width="8"><rect x="60" y="110" width="90" height="80" rx="8"/>
<path d="M78 110v-22a27 27 0 0 1 54 0v22"/></g><circle cx="105" cy="145" r="10" fill="#ffffff"/>
<text x="180" y="150" font-family="sans-serif" font-size="40" fill="#ffffff">Ferrolock Keep</text>
<text x="180" y="190" font-family="sans-serif" font-size="20" fill="#c8d8ea">Version 19</text></svg>)";

const char MainIconSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">
<rect width="32" height="32" rx="6" fill="#0d4e88"/><g fill="none" stroke="#ffffff" stroke-width="2.5">
<rect x="8" y="14" width="16" height="12" rx="2"/><path d="M11 14v-3a5 5 0 0 1 10 0v3"/></g></svg>)";

} // namespace

QByteArray ResourceSvg(const QString& name)
{
    if (name == QLatin1String("LOGO_TOP"))
        return QByteArray(LogoTopSvg);
    if (name == QLatin1String("ABOUT_CLIENT"))
        return QByteArray(AboutClientSvg);
    if (name == QLatin1String("MAINICON"))
        return QByteArray(MainIconSvg);
    return {};
}

QPixmap ResourcePixmap(const QString& name, const QSize& size)
{
    QPixmap pixmap(size);
    // A new pixmap's content is undefined, so it is cleared first; for an unknown name this
    // transparent picture is the result.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(ResourceSvg(name));
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        // Fills the whole pixmap without keeping proportions, unlike paintEvent(); a square icon
        // should be asked for in a square size.
        renderer.render(&painter);
    }
    return pixmap;
}

TSvgImage::TSvgImage(QWidget* parent) : QWidget(parent), FRenderer(new QSvgRenderer(this))
{
}

bool TSvgImage::LoadResource(const QString& name)
{
    const bool ok = FRenderer->load(ResourceSvg(name));
    // The size hint follows the loaded picture, so layouts must be told as well as the painting
    // renewed. After a failed load the hint is 0 by 0.
    updateGeometry();
    update();
    return ok;
}

bool TSvgImage::IsEmpty() const
{
    return !FRenderer->isValid();
}

QSize TSvgImage::sizeHint() const
{
    return FRenderer->isValid() ? FRenderer->defaultSize() : QSize(0, 0);
}

void TSvgImage::paintEvent(QPaintEvent*)
{
    if (!FRenderer->isValid())
        return;
    QPainter painter(this);
    // Keep the aspect ratio inside the widget's rectangle.
    QSizeF size = FRenderer->defaultSize();
    // In a widget of 200 by 100, the 400 by 64 logo shrinks to 200 by 32 and is drawn 34 pixels
    // from the top.
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    FRenderer->render(&painter, target);
}
