// The internal viewer: which previewer an extension gets, what is read from memory and what
// goes through a private copy that is wiped again.
#include "editor/flNewModPasswordFiles.h"
#include "editor/flPreviewFrame.h"
#include "editor/flViewer.h"
#include "model/flAttachments.h"
#include "platform/flMediaBackend.h"
#include "services/flUtilities.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace {

QByteArray Png()
{
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return buf.data();
}

QByteArray Pdf()
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the painter and then the writer, which completes the PDF in
        // buf. Reading the buffer before that would give an unfinished document.
        QPdfWriter writer(&buf);
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("page one"));
    }
    return buf.data();
}

const QByteArray kSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10'/></svg>";

QStringList HandOverFiles() { return QDir(HandOverFolder()).entryList(QDir::Files); }

// Shows bytes in a new viewer; the caller closes it.
QPointer<TfrmViewer> Show(const QString& name, QByteArray data)
{
    // The stream and its bytes die when this function returns, so the viewer must have read what
    // it needs during the call.
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    buf.seek(buf.size()); // the frame rewinds the stream itself
    return ShowFilePreview(name, buf);
}

void Close(QPointer<TfrmViewer>& viewer)
{
    viewer->acClose->trigger();
    // No event loop runs here, so the delayed deletion of the window is delivered by hand. The
    // QPointer then turns null by itself, which proves that the viewer is gone and not merely
    // hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer.isNull());
}

} // namespace

TEST(Viewer, ExtensionsPickTheirPreviewerInAnyCase)
{
    struct Case {
        const char* name;
        TPreviewKind kind;
    };
    // The extension is what follows the last dot of the file name. "archive.tar.gz" is judged by
    // "gz", and in "dir.mp3/file" the dot belongs to the folder, so the name has no extension.
    const Case cases[] = {
        {"song.mp3", TPreviewKind::Media},     {"SONG.MP3", TPreviewKind::Media},    {"clip.dvr-ms", TPreviewKind::Media},
        {"Doc.PDF", TPreviewKind::Browser},    {"a.webm", TPreviewKind::Browser},    {"plan.Vsdx", TPreviewKind::Browser},
        {"p.JPG", TPreviewKind::Image},        {"scan.tiff", TPreviewKind::Image},   {"x.emf", TPreviewKind::Image},
        {"notes.txt", TPreviewKind::Default},  {"letter.rtf", TPreviewKind::Default}, {"noextension", TPreviewKind::Default},
        {"dir.mp3/file", TPreviewKind::Default}, {"archive.tar.gz", TPreviewKind::Default},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewKindOf(QString::fromLatin1(c.name)), c.kind) << c.name;
    // The sizes are pinned, so adding or removing an extension has to change these numbers too.
    EXPECT_EQ(MediaExtensions.size(), 49);
    EXPECT_EQ(BrowserExtensions.size(), 5);
    EXPECT_EQ(ImageExtensions.size(), 12);
}

TEST(Viewer, PicturesTextSvgAndPdfAreReadFromMemory)
{
    WipeHandOverFolder();
    struct Case {
        const char* name;
        QByteArray data;
        const char* control;
    };
    // The extension picks the kind of preview, but a file can still end at the default control:
    // the broken SVG and PDF do, and so do "plan.vsdx" and "old.emf", although their kinds are
    // Browser and Image. Upper case in "blue.PNG" makes no difference.
    const Case cases[] = {
        {"blue.PNG", Png(), "FilePreviewScrollBox"},
        {"notes.txt", QByteArray("first line\nsecond line"), "FilePreviewRichEdit"},
        {"drawing.svg", kSvg, "FilePreviewSvg"},
        {"paper.pdf", Pdf(), "FilePreviewPdf"},
        {"broken.svg", QByteArray("<svg this is not"), "FilePreviewDefault"},
        {"broken.pdf", QByteArray("%PDF-1.4 nothing follows"), "FilePreviewDefault"},
        {"plan.vsdx", QByteArray("PK\x03\x04"), "FilePreviewDefault"},
        {"old.emf", QByteArray(64, '\x01'), "FilePreviewDefault"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<TfrmViewer> viewer = Show(QString::fromLatin1(c.name), c.data);
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewer->windowTitle(), QString::fromLatin1(c.name) + " - Ferrolock Keep Internal Viewer");
        ASSERT_NE(viewer->PreviewFrame->CurrentPreview(), nullptr);
        EXPECT_EQ(viewer->PreviewFrame->CurrentPreview()->objectName(), QString::fromLatin1(c.control));
        EXPECT_TRUE(viewer->PreviewFrame->TempFileName().isEmpty());
        EXPECT_TRUE(HandOverFiles().isEmpty());
        Close(viewer);
    }
}

TEST(Viewer, TextFallbacksShowRtfAsTextAndOtherBytesAsTheirCharacters)
{
    struct Case {
        const char* name;
        QByteArray data;
        QString shown;
    };
    const Case cases[] = {
        {"letter.rtf",
         QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\generator x;}\\f0 Hello \\b bold\\b0\\par "
                    "caf\\'e9 \\u8364? end\\{x\\}}"),
         QString::fromUtf8("Hello bold\ncafé € end{x}")},
        {"latin.txt", QByteArray("caf\xe9 \x80"), QString::fromUtf8("café €")},
        {"utf8.log", QByteArray("caf\xc3\xa9"), QString::fromUtf8("café")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<TfrmViewer> viewer = Show(QString::fromLatin1(c.name), c.data);
        auto* edit = qobject_cast<QPlainTextEdit*>(viewer->PreviewFrame->CurrentPreview());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->toPlainText(), c.shown);
        Close(viewer);
    }
}

TEST(Viewer, CopiesArePrivateAndGoWithTheViewerOrAtTheNextStart)
{
    WipeHandOverFolder();
    // The switch is static and so holds for later viewers as well. It is turned off again after
    // the loop, or tests that expect reading from memory would get copies.
    TFilePreviewFrame::SetForceTempCopy(true);
    for (const char* name : {"drawing.svg", "song.wav"}) {
        SCOPED_TRACE(name);
        QPointer<TfrmViewer> viewer = Show(QString::fromLatin1(name), QString::fromLatin1(name) == "drawing.svg" ? kSvg : QByteArray(100, 'x'));
        if (QString::fromLatin1(name) == "song.wav" && !MediaPlaybackAvailable()) {
            // Without a playback backend the media is not previewed and never copied.
            EXPECT_TRUE(viewer->PreviewFrame->TempFileName().isEmpty());
            EXPECT_EQ(viewer->PreviewFrame->LastErrorText(), QStringLiteral("No Preview Available"));
            Close(viewer);
            continue;
        }
        const QString copy = viewer->PreviewFrame->TempFileName();
        ASSERT_FALSE(copy.isEmpty());
        EXPECT_EQ(QFileInfo(copy).absolutePath() + "/", HandOverFolder());
        EXPECT_TRUE(copy.endsWith(QString::fromLatin1(name).mid(QString::fromLatin1(name).lastIndexOf('.'))));
        // 0x0077 covers the group and other bits of Qt's permission flags, so nobody but the owner
        // may read, write or enter.
        EXPECT_EQ(QFileInfo(copy).permissions() & 0x0077, 0);
        EXPECT_EQ(QFileInfo(HandOverFolder()).permissions() & 0x0077, 0);
        Close(viewer);
        EXPECT_FALSE(QFileInfo::exists(copy));
    }
    TFilePreviewFrame::SetForceTempCopy(false);

    // A run that was killed leaves its folder; the next start wipes it, a live one's stays.
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForStarted());
    // The number has to be read before the end is waited for, because QProcess reports 0 once the
    // process has finished. After the wait it is the number of a process that has ended.
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    // The folder name ends in the process number, which is how a wipe can tell a dead run's folder
    // from a live one's.
    const QString left = GetTempFolder() + QStringLiteral("handover-%1").arg(deadPid);
    QDir().mkpath(left);
    QFile f(left + "/copy.pdf");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("secret");
    f.close();
    const QString mine = HandOverFolder() + "mine.txt";
    WritePrivateFile(mine, "kept");
    WipeStaleHandOverFolders();
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(mine));
    WipeHandOverFolder();
}

TEST(Viewer, AttachmentsOpenUnderTheirFileName)
{
    TAttachments list;
    TAttachment* a = list.Add();
    QByteArray content = "attached text";
    QBuffer in(&content);
    in.open(QIODevice::ReadOnly);
    a->LoadFromStream(in);
    // The title and the choice of the text control both come from this name, so it must be set
    // before the viewer opens.
    a->FileName = "readme.txt";
    QPointer<TfrmViewer> viewer = ShowAttachmentInViewer(*a);
    EXPECT_EQ(viewer->windowTitle(), "readme.txt - Ferrolock Keep Internal Viewer");
    auto* edit = qobject_cast<QPlainTextEdit*>(viewer->PreviewFrame->CurrentPreview());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toPlainText(), "attached text");
    Close(viewer);
}
