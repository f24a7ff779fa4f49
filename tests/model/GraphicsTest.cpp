/*
 * Checks loading pictures and turning them into images that can be stored as PNG. Small images are
 * painted in memory and either placed straight into a TGraphic or encoded through a buffer and
 * read back by LoadGraphic, which also sets the kind. GraphicToPng then chooses by kind and flags
 * where the alpha comes from, and the tests look at single pixels to see which source won.
 */
#include "model/flGraphics.h"
#include "platform/flExceptions.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

QImage Filled(int w, int h, QRgb c, QImage::Format f = QImage::Format_RGB32)
{
    QImage img(w, h, f);
    img.fill(c);
    return img;
}

QByteArray Encoded(const QImage& img, const char* format)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

} // namespace

TEST(GraphicToPng, NeedsATarget)
{
    try {
        GraphicToPng(TGraphic(), nullptr);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Dest is nil!"));
    }
}

TEST(GraphicToPng, PngPassesUnchanged)
{
    QImage src = Filled(3, 2, qRgba(10, 20, 30, 40), QImage::Format_ARGB32);
    TGraphic g;
    // The result is compared with the loaded image and not with src, so only the conversion step
    // is tested, not what encoding and decoding do to the pixels.
    ASSERT_TRUE(LoadGraphic(Encoded(src, "PNG"), g));
    EXPECT_EQ(g.Kind, TGraphicKind::gkPng);
    QImage out;
    GraphicToPng(g, &out);
    EXPECT_EQ(out, g.Image);
}

TEST(GraphicToPng, IconMaskAndOwnAlpha)
{
    // Mask: right column white (transparent).
    TGraphic icon;
    icon.Kind = TGraphicKind::gkIcon;
    icon.Image = Filled(2, 2, qRgb(200, 100, 50));
    icon.Mask = Filled(2, 2, qRgb(0, 0, 0));
    // White mask pixels become alpha 0 and black ones alpha 255. The colour is kept even where the
    // pixel is fully transparent, as the check of (1, 1) shows.
    icon.Mask.setPixel(1, 0, qRgb(255, 255, 255));
    icon.Mask.setPixel(1, 1, qRgb(255, 255, 255));
    QImage out;
    GraphicToPng(icon, &out);
    ASSERT_TRUE(out.hasAlphaChannel());
    EXPECT_EQ(out.pixel(0, 0), qRgba(200, 100, 50, 255));
    EXPECT_EQ(out.pixel(1, 1), qRgba(200, 100, 50, 0));

    // A colour bitmap with alpha bytes overrides the mask.
    icon.Image = Filled(2, 2, qRgba(200, 100, 50, 77), QImage::Format_ARGB32);
    GraphicToPng(icon, &out);
    EXPECT_EQ(out.pixel(1, 1), qRgba(200, 100, 50, 77));
    EXPECT_EQ(out.pixel(0, 0), qRgba(200, 100, 50, 77));

    // An ICO file read through Qt.
    QImage ico = Filled(16, 16, qRgba(0, 0, 255, 255), QImage::Format_ARGB32);
    ico.setPixel(0, 0, qRgba(0, 0, 0, 0));
    TGraphic g;
    ASSERT_TRUE(LoadGraphic(Encoded(ico, "ICO"), g));
    EXPECT_EQ(g.Kind, TGraphicKind::gkIcon);
    GraphicToPng(g, &out);
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
    EXPECT_EQ(out.pixel(5, 5), qRgba(0, 0, 255, 255));
}

TEST(GraphicToPng, BitmapTransparentColour)
{
    TGraphic bmp;
    bmp.Kind = TGraphicKind::gkBitmap;
    bmp.Image = Filled(3, 3, qRgb(255, 0, 255));
    bmp.Image.setPixel(1, 1, qRgb(1, 2, 3));
    bmp.Transparent = true;
    QImage out;
    GraphicToPng(bmp, &out); // bottom-left pixel decides
    // The bottom-left pixel is (0, 2), still magenta, so magenta turns transparent here too, while
    // the one odd pixel in the middle stays opaque.
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
    EXPECT_EQ(out.pixel(1, 1), qRgba(1, 2, 3, 255));

    // In fixed mode the named colour is used in place of the corner pixel, so the two results
    // swap.
    bmp.TransparentModeFixed = true;
    bmp.TransparentColor = qRgb(1, 2, 3);
    GraphicToPng(bmp, &out);
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(out.pixel(1, 1)), 0);

    // Without transparency, and any other picture: no alpha channel.
    bmp.Transparent = false;
    GraphicToPng(bmp, &out);
    EXPECT_FALSE(out.hasAlphaChannel());
    TGraphic jpeg;
    ASSERT_TRUE(LoadGraphic(Encoded(Filled(4, 4, qRgb(0, 128, 0)), "JPEG"), jpeg));
    EXPECT_EQ(jpeg.Kind, TGraphicKind::gkOther);
    GraphicToPng(jpeg, &out);
    EXPECT_FALSE(out.hasAlphaChannel());
    EXPECT_EQ(out.size(), QSize(4, 4));
    // And it writes as PNG.
    TGraphic back;
    ASSERT_TRUE(LoadGraphic(PngBytes(out), back));
    EXPECT_EQ(back.Kind, TGraphicKind::gkPng);
    // Bytes that are no picture make LoadGraphic return false.
    EXPECT_FALSE(LoadGraphic(QByteArray("not a picture"), back));
}
