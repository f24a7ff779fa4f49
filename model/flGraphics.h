#pragma once
// Pictures turned into PNG images with an alpha channel (custom icons of databases).
#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

enum class TGraphicKind { gkPng, gkIcon, gkBitmap, gkOther };

// A picture as the icon code hands it over.
struct TGraphic {
    TGraphicKind Kind = TGraphicKind::gkOther;
    // The picture; for an icon its colour bitmap (alpha bytes, when it has any, are the icon's alpha).
    QImage Image;
    // Icons: the mask bitmap; pixels that are not black are transparent. May be null.
    QImage Mask;
    // Bitmaps: drawn with a transparent colour, the fixed one or else the bottom-left pixel's.
    bool Transparent = false;
    bool TransparentModeFixed = false;
    QRgb TransparentColor = 0;
};

// Reads PNG, ICO, BMP or any other format Qt reads, the kind told by the data's signature.
bool LoadGraphic(QByteArrayView data, TGraphic& graphic);

// Fills dest from source: a PNG unchanged; otherwise a 24-bit picture that gets an alpha channel
// (ARGB32) when the source had transparency, RGB32 when not. A null dest raises "Dest is nil!".
void GraphicToPng(const TGraphic& source, QImage* dest);

// The image as PNG file bytes.
QByteArray PngBytes(const QImage& image);
