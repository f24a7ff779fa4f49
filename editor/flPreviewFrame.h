#pragma once
// Shows a document held in memory by its extension: pictures, SVG, PDF and text straight from
// memory, media from a 0600 copy in the private hand-over folder that goes when the frame does.
#include "model/flFields.h"
#include "services/flLangTexts.h"
#include <QString>
#include <QStringList>
#include <QWidget>

class QIODevice;
class QLabel;
class QPlainTextEdit;
class QScrollArea;

// Which previewer an extension gets.
enum class TPreviewKind { Media, Browser, Image, Default };

extern const QStringList MediaExtensions;
extern const QStringList BrowserExtensions;
extern const QStringList ImageExtensions;

// The previewer for a file name; only its extension counts, in any letter case.
TPreviewKind PreviewKindOf(const QString& fileName);

// The plain text of RTF content: control words and groups of destinations dropped.
QString RtfToPlainText(const QByteArray& rtf);

class TFilePreviewFrame : public QWidget {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TFilePreviewFrame"), &LangDispatcher()};
    explicit TFilePreviewFrame(QWidget* parent);
    ~TFilePreviewFrame() override;

    // Shows the stream as a file of that name. Raises when the copy cannot be written.
    void LoadFile(const QString& fileName, QIODevice& stream);

    // The copy handed to a player; empty when none was written.
    QString TempFileName() const { return FTempFileName; }
    // The control now showing the content (for tests and the window's focus).
    QWidget* CurrentPreview() const { return FCurrent; }
    // "No Preview Available" when nothing could show the content; empty otherwise.
    QString LastErrorText() const { return FLastErrorText; }

    // Tests: media and browser content always go through a file copy.
    static void SetForceTempCopy(bool force);

private:
    void ClearPreview();
    void WriteTempCopy(const QByteArray& data, const QString& extension);
    void ShowWidget(QWidget* w);
    void ShowNoPreview();
    void ShowText(const QString& text);
    bool ShowImage(const QByteArray& data, const QString& extension);
    void ShowMedia(const QByteArray& data, const QString& extension);

    QWidget* FCurrent = nullptr;
    QString FTempFileName;
    QString FLastErrorText;
};
