/*
 * Recognises a picture's format by its leading bytes, decodes it with QImage and turns icons and
 * bitmaps into images whose transparency sits in an alpha channel. LoadGraphic fills only the kind
 * and the image, so a caller sets an icon's mask or a bitmap's transparent colour between that
 * call and GraphicToPng, which picks its source of alpha by kind. PngBytes encodes an image for
 * storage. Nothing is remembered between calls.
 */
#include "model/flGraphics.h"
#include "platform/flExceptions.h"

#include <QBuffer>
#include <vector>

bool LoadGraphic(QByteArrayView data, TGraphic& graphic)
{
    // Resets the mask and colour settings too, so a reused object carries nothing over from an
    // earlier picture.
    graphic = TGraphic();
    const auto* b = reinterpret_cast<const unsigned char*>(data.data());
    const qsizetype n = data.size();
    const char* format = nullptr;
    if (n >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        graphic.Kind = TGraphicKind::gkPng;
        format = "PNG";
    } else if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0) {
        graphic.Kind = TGraphicKind::gkIcon;
        format = "ICO";
    } else if (n >= 2 && b[0] == 'B' && b[1] == 'M') {
        graphic.Kind = TGraphicKind::gkBitmap;
        format = "BMP";
    }
    // With format still null Qt probes the content itself, and the kind stays gkOther.
    graphic.Image = QImage::fromData(data, format);
    return !graphic.Image.isNull();
}

void GraphicToPng(const TGraphic& source, QImage* dest)
{
    if (!dest) throw Exception(QStringLiteral("Dest is nil!"));
    if (source.Kind == TGraphicKind::gkPng) {
        *dest = source.Image;
        return;
    }
    const int w = source.Image.width(), h = source.Image.height();
    // One byte per pixel without row padding, all opaque at first: pixel (3, 2) of a 16 wide
    // picture is byte 2 * 16 + 3 = 35.
    std::vector<uchar> alpha(static_cast<size_t>(w) * static_cast<size_t>(h), 255);
    bool transparent = false;
    // The colour bytes as stored, without blending by their alpha.
    QImage rgb = source.Image.convertToFormat(QImage::Format_ARGB32);
    // RGB32 expects 0xFF in the top byte, so it is set before the buffer is relabelled without
    // conversion.
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<QRgb*>(rgb.scanLine(y));
        for (int x = 0; x < w; ++x) p[x] |= 0xFF000000u;
    }
    rgb.reinterpretAsFormat(QImage::Format_RGB32);

    if (source.Kind == TGraphicKind::gkIcon) {
        if (!source.Mask.isNull()) {
            const QImage mask = source.Mask.convertToFormat(QImage::Format_RGB32);
            // A mask of another size counts only where it overlaps the picture; pixels outside it
            // stay opaque.
            for (int y = 0; y < h && y < mask.height(); ++y) {
                const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
                for (int x = 0; x < w && x < mask.width(); ++x)
                    if ((m[x] & 0xFFFFFF) != 0) {
                        alpha[static_cast<size_t>(y) * w + x] = 0;
                        transparent = true;
                    }
            }
        }
        // Our screens are 32 bits deep: the icon's own alpha bytes win when it has any.
        transparent = true;
        if (source.Image.hasAlphaChannel()) {
            const QImage argb = source.Image.convertToFormat(QImage::Format_ARGB32);
            std::vector<uchar> own(alpha.size());
            bool any = false;
            for (int y = 0; y < h; ++y) {
                const auto* p = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
                for (int x = 0; x < w; ++x) {
                    own[static_cast<size_t>(y) * w + x] = static_cast<uchar>(qAlpha(p[x]));
                    any = any || qAlpha(p[x]) != 0;
                }
            }
            // Alpha that is zero throughout would hide the whole icon, so the mask's result stays.
            // Otherwise the icon's alpha replaces that result rather than combining with it.
            if (any) alpha.swap(own);
        }
    } else if (source.Kind == TGraphicKind::gkBitmap && source.Transparent && w > 0 && h > 0) {
        // The top byte is dropped on both sides of the comparison, so a key of 0x00FF00FF matches
        // the pixel 0xFFFF00FF.
        const QRgb key = (source.TransparentModeFixed ? source.TransparentColor : rgb.pixel(0, h - 1)) & 0xFFFFFF;
        for (int y = 0; y < h; ++y) {
            const auto* p = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < w; ++x)
                if ((p[x] & 0xFFFFFF) == key) {
                    alpha[static_cast<size_t>(y) * w + x] = 0;
                    transparent = true;
                }
        }
    }

    if (!transparent) {
        *dest = rgb;
        return;
    }
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Colour survives under transparent pixels: 0xFF102030 with alpha 0 becomes 0x00102030.
        for (int x = 0; x < w; ++x) o[x] = (p[x] & 0xFFFFFF) | (QRgb(alpha[static_cast<size_t>(y) * w + x]) << 24);
    }
    *dest = out;
}

QByteArray PngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
