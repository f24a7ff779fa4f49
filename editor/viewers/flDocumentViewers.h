#pragma once
// The previewers on Qt Pdf, Qt Svg Widgets and Qt Multimedia live in a module of their own that
// the preview frame loads when it first shows such a document: linked into the program, those
// libraries and the dozen each pulls in (sound servers, codecs, the PDF engine) cost every start
// their mapping and relocation, though most runs never preview a document.
#include <QByteArray>
#include <QString>
#include <functional>

class QWidget;

// Raised whenever the routines below change their form: a stale module is not used.
constexpr int kDocumentViewersVersion = 1;

struct TDocumentViewers {
    // The drawing of data, or of file when file is not empty; nullptr when it is no SVG.
    QWidget* (*CreateSvg)(QWidget* parent, const QByteArray& data, const QString& file);
    // The pages of data, or of file when file is not empty; nullptr when it is no readable PDF.
    QWidget* (*CreatePdf)(QWidget* parent, const QByteArray& data, const QString& file);
    // A video surface with its player and sound output; onError gets the surface when its player
    // fails (never after the surface has gone).
    QWidget* (*CreateMedia)(QWidget* parent, std::function<void(QWidget* surface)> onError);
    // Plays file in a surface made by CreateMedia.
    void (*PlayMedia)(QWidget* surface, const QString& file);
    // Stops any player inside w, so that it lets go of its file.
    void (*StopMedia)(QWidget* w);
};

// The module's routines, loaded on the first call; nullptr when it cannot be loaded (error says
// why).
const TDocumentViewers* DocumentViewers(QString* error = nullptr);
// Whether the module has been loaded in this process.
bool DocumentViewersLoaded();
