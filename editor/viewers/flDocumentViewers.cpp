// The module's side: widgets of Qt Pdf, Qt Svg Widgets and Qt Multimedia, made for the preview
// frame of the program that loads it. It holds no code of the program.
#include "editor/viewers/flDocumentViewers.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QPdfDocument>
#include <QPdfView>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

// A non-empty file wins over data. The widget is already a child of parent while it is being
// tested, so a failed load has to delete it before nullptr is returned.
QWidget* CreateSvg(QWidget* parent, const QByteArray& data, const QString& file)
{
    auto* svg = new QSvgWidget(parent);
    svg->setObjectName(QStringLiteral("FilePreviewSvg"));
    if (!file.isEmpty())
        svg->load(file);
    else
        svg->load(data);
    // QSvgWidget::load returns nothing, so the renderer is asked whether the drawing could be
    // parsed.
    if (!svg->renderer()->isValid()) {
        delete svg;
        return nullptr;
    }
    svg->renderer()->setAspectRatioMode(Qt::KeepAspectRatio);
    return svg;
}

QWidget* CreatePdf(QWidget* parent, const QByteArray& data, const QString& file)
{
    // The document goes before its view: its last status signal still reaches the view.
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("FilePreviewPdf"));
    // Children of holder are deleted in the order they were added, so the document has to be
    // created before the view.
    auto* doc = new QPdfDocument(holder);
    auto* view = new QPdfView(holder);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    if (!file.isEmpty()) {
        doc->load(file);
    } else {
        // The document reads its pages from the buffer as they are needed and does not own it. As
        // a child of the document, the buffer lives just as long.
        auto* buf = new QBuffer(doc);
        buf->setData(data);
        buf->open(QIODevice::ReadOnly);
        doc->load(buf);
    }
    // Both kinds of load have finished when they return, so the status is final here.
    if (doc->status() != QPdfDocument::Status::Ready) {
        delete holder;
        return nullptr;
    }
    view->setDocument(doc);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    return holder;
}

QWidget* CreateMedia(QWidget* parent, std::function<void(QWidget*)> onError)
{
    auto* video = new QVideoWidget(parent);
    video->setObjectName(QStringLiteral("FilePreviewMedia"));
    auto* player = new QMediaPlayer(video);
    auto* audio = new QAudioOutput(player);
    player->setAudioOutput(audio);
    player->setVideoOutput(video);
    // The surface is also the context of the connection, so the callback ends with it.
    QObject::connect(player, &QMediaPlayer::errorOccurred, video, [video, onError = std::move(onError)] {
        if (onError)
            onError(video);
    });
    return video;
}

void PlayMedia(QWidget* surface, const QString& file)
{
    // The player is found as a child of the surface. A null surface or one without a player is
    // ignored.
    if (auto* player = surface ? surface->findChild<QMediaPlayer*>() : nullptr) {
        player->setSource(QUrl::fromLocalFile(file));
        player->play();
    }
}

void StopMedia(QWidget* w)
{
    if (auto* player = w ? w->findChild<QMediaPlayer*>() : nullptr)
        player->stop();
}

const TDocumentViewers GViewers{&CreateSvg, &CreatePdf, &CreateMedia, &PlayMedia, &StopMedia};

} // namespace

// C linkage keeps the name unmangled, so the loader can look it up as plain text. Another version
// gets nullptr instead of a table of a different layout.
extern "C" __attribute__((visibility("default"))) const TDocumentViewers* flDocumentViewers(int version)
{
    return version == kDocumentViewersVersion ? &GViewers : nullptr;
}
