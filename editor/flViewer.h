#pragma once
// The internal viewer: a window of its own that shows a document or attachment held in memory.
#include "services/flLangTexts.h"
#include <QString>
#include <QWidget>

class QIODevice;
class QAction;
class TAttachment;
class TFilePreviewFrame;

class TfrmViewer : public QWidget {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmViewer"), &LangDispatcher()};
    // The title with the file name, again after a change of language.
    void UpdateTexts();
    TfrmViewer();
    QAction* acClose;
    TFilePreviewFrame* PreviewFrame;
    QString FFileName;
};

// Opens a viewer for the stream (read only during this call) and returns without waiting.
// Raises what loading raises; the window then stays open and empty.
TfrmViewer* ShowFilePreview(const QString& fileName, QIODevice& stream);
// The same for an attachment's decompressed content, named after its file name.
TfrmViewer* ShowAttachmentInViewer(const TAttachment& attachment);
