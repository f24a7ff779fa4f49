// The preview frame: one previewer per extension, content read from memory where Qt can.
#include "editor/flPreviewFrame.h"

#include "editor/flNewModPasswordFiles.h"
#include "editor/viewers/flDocumentViewers.h"
#include "platform/flModulePath.h"
#include "platform/flMediaBackend.h"
#include "services/flSecureDelete.h"
#include "services/flUtilities.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStringDecoder>
#include <QThread>
#include <QUuid>
#include <QVBoxLayout>
#include <dlfcn.h>

namespace {

// The previewers of PDF, SVG and media: a module found beside the program, loaded once.
const char* const kViewersModuleName = "flDocumentViewers.so";

// Passes the location known at build time when the module was built along with the program,
// otherwise null in its place.
QString ViewersModulePath()
{
#ifdef FL_VIEWERS_MODULE_BUILT
    return fl::ModulePath(QLatin1String(kViewersModuleName), FL_VIEWERS_MODULE_BUILT);
#else
    return fl::ModulePath(QLatin1String(kViewersModuleName), nullptr);
#endif
}

// The outcome of the one attempt to load the module. Once Tried is set, either Viewers points to
// the function table or Error says why it does not.
struct TViewersModule {
    const TDocumentViewers* Viewers = nullptr;
    QString Error;
    bool Tried = false;
};

// Kept outside ViewersModule so that DocumentViewersLoaded can look at it without starting a load.
TViewersModule GViewersModule;

TViewersModule& ViewersModule()
{
    TViewersModule& m = GViewersModule;
    if (!m.Tried) {
        // Set before the attempt, so a failure counts as well: later calls return the same error
        // without trying again.
        m.Tried = true;
        const QByteArray path = QFile::encodeName(ViewersModulePath());
        // Everything it calls must be there now: a missing symbol fails here, not in a preview.
        void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            m.Error = QString::fromLocal8Bit(dlerror());
            return m;
        }
        // The module is asked for the interface version this program was built with. A missing
        // entry point and a null answer are both reported as a mismatch.
        auto* entry = reinterpret_cast<const TDocumentViewers* (*)(int)>(dlsym(handle, "flDocumentViewers"));
        m.Viewers = entry ? entry(kDocumentViewersVersion) : nullptr;
        if (!m.Viewers)
            m.Error = LangText("TFilePreviewFrame", "txtModuleMismatch");
        // It stays loaded: the widgets it made may outlive any one preview.
    }
    return m;
}

} // namespace

// The first call loads the module. The result is null on failure, with the reason in error if the
// caller passed one; after a success the reason is empty.
const TDocumentViewers* DocumentViewers(QString* error)
{
    TViewersModule& m = ViewersModule();
    if (error)
        *error = m.Error;
    return m.Viewers;
}

// Never triggers the load, unlike DocumentViewers. ClearPreview uses it so that closing a text or
// image preview does not load the module.
bool DocumentViewersLoaded()
{
    return GViewersModule.Viewers != nullptr;
}

// Entries are in lower case and include the dot, the form ExtensionOf returns; one written
// otherwise would never match.
const QStringList MediaExtensions = {
    ".aac", ".adt", ".adts", ".aif", ".aifc", ".aiff", ".asf", ".asx", ".au", ".avi", ".cda", ".dvr-ms", ".flv",
    ".ivf", ".m2ts", ".m3u", ".m4a", ".m4v", ".mid", ".midi", ".mkv", ".m1v", ".mov", ".mp2", ".mp3", ".mp4",
    ".mp4v", ".mpa", ".mpe", ".mpeg", ".mpg", ".rmi", ".snd", ".swf", ".3g2", ".3gp2", ".3gp", ".3gpp", ".wav",
    ".wax", ".wm", ".wma", ".wmd", ".wms", ".wmv", ".wmx", ".wmz", ".wpl", ".wvx"};
// These share a kind but not a viewer: LoadFile sends .webm to the media player, .webp to the
// image reader and .svg and .pdf to the module.
const QStringList BrowserExtensions = {".pdf", ".svg", ".webp", ".webm", ".vsdx"};
const QStringList ImageExtensions = {".bmp", ".gif", ".ico", ".jfif", ".jpe", ".jpeg",
                                     ".jpg", ".png", ".emf", ".wmf", ".tif", ".tiff"};

namespace {
// Applies to the whole process and concerns only SVG and PDF; media always gets a temporary copy.
bool gForceTempCopy = false;

// The last dot of the bare file name counts, so "a.b/readme" has no extension, "x.tar.GZ" gives
// ".gz" and ".profile" is an extension as a whole.
QString ExtensionOf(const QString& fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// The windows-1252 characters of \'hh escapes that differ from Latin-1.
QChar Cp1252(unsigned char c)
{
    static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    // Only 0x80 to 0x9F go through the table, so 0x85 reads index 5. Other bytes equal their
    // Latin-1 code.
    return c >= 0x80 && c < 0xA0 ? QChar(high[c - 0x80]) : QChar(c);
}
} // namespace

// Decides by the name alone and never looks at the content. An unknown or missing extension gives
// Default, which LoadFile shows as text.
TPreviewKind PreviewKindOf(const QString& fileName)
{
    const QString ext = ExtensionOf(fileName);
    if (ext.isEmpty())
        return TPreviewKind::Default;
    if (MediaExtensions.contains(ext))
        return TPreviewKind::Media;
    if (BrowserExtensions.contains(ext))
        return TPreviewKind::Browser;
    if (ImageExtensions.contains(ext))
        return TPreviewKind::Image;
    return TPreviewKind::Default;
}

// Extracts the readable text in one pass: groups go on a stack, control words are either acted on
// or dropped, and what remains is copied. Formatting is lost. Truncated or unbalanced input yields
// whatever text was found up to the end.
QString RtfToPlainText(const QByteArray& rtf)
{
    QString out;
    // Per group: whether its text is skipped, and the count of characters after \uN.
    struct Group {
        bool skip = false;
        int uc = 1;
    };
    // The bottom entry is never popped, so stack.back() stays valid even with too many closing
    // braces.
    std::vector<Group> stack{Group{}};
    int pendingSkip = 0;
    static const QStringList destinations = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "object",
                                             "header", "footer", "themedata", "colorschememapping", "datastore",
                                             "latentstyles", "listtable", "listoverridetable", "rsidtbl", "generator",
                                             "xmlnstbl", "mmathPr", "fldinst"};
    const qsizetype n = rtf.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = rtf[i];
        Group& g = stack.back();
        if (c == '{') {
            // The new group inherits skip and uc, so everything nested in a skipped group is
            // skipped too. The push may move the stack and invalidate g, hence the immediate
            // continue.
            stack.push_back(g);
            continue;
        }
        if (c == '}') {
            if (stack.size() > 1)
                stack.pop_back();
            continue;
        }
        if (c == '\\' && i + 1 < n) {
            const char d = rtf[i + 1];
            if (d == '\\' || d == '{' || d == '}') {
                ++i;
                if (!g.skip && pendingSkip == 0)
                    out += QLatin1Char(d);
                else if (pendingSkip > 0)
                    --pendingSkip;
                continue;
            }
            if (d == '*') {
                // Marks a destination that readers may ignore if they do not know it. Here the
                // whole group is dropped, known or not, until its closing brace restores the outer
                // state.
                g.skip = true;
                ++i;
                continue;
            }
            if (d == '\'' && i + 3 < n) {
                bool ok = false;
                const unsigned value = rtf.mid(i + 2, 2).toUInt(&ok, 16);
                i += 3;
                if (pendingSkip > 0)
                    --pendingSkip;
                else if (ok && !g.skip)
                    out += Cp1252(static_cast<unsigned char>(value));
                continue;
            }
            if (d == '~') {
                ++i;
                if (!g.skip)
                    out += QChar(0xA0);
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && std::isalpha(static_cast<unsigned char>(rtf[j])))
                ++j;
            const QString word = QString::fromLatin1(rtf.mid(i + 1, j - i - 1));
            qsizetype k = j;
            if (k < n && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k])))) {
                ++k;
                while (k < n && std::isdigit(static_cast<unsigned char>(rtf[k])))
                    ++k;
            }
            const int param = rtf.mid(j, k - j).toInt();
            if (k < n && rtf[k] == ' ')
                ++k;
            // The loop's own increment then lands on the first character after the control word.
            i = k - 1;
            if (word.isEmpty()) {
                // For a symbol such as \_ no letter was read and i still points at the backslash;
                // this step moves past the symbol.
                ++i; // another control symbol: ignore it
                continue;
            }
            if (destinations.contains(word)) {
                // Holds until the group closes, because popping the stack brings back the outer
                // group's flag.
                g.skip = true;
            } else if (word == QLatin1String("uc")) {
                g.uc = param;
            } else if (word == QLatin1String("u")) {
                if (!g.skip)
                    out += QChar(static_cast<char16_t>(param < 0 ? param + 65536 : param));
                pendingSkip = g.uc;
            } else if (!g.skip && (word == QLatin1String("par") || word == QLatin1String("line"))) {
                out += QLatin1Char('\n');
            } else if (!g.skip && word == QLatin1String("tab")) {
                out += QLatin1Char('\t');
            }
            continue;
        }
        // Line breaks in the source only wrap the file; real ones come from \par and \line.
        if (c == '\r' || c == '\n')
            continue;
        if (pendingSkip > 0) {
            --pendingSkip;
            continue;
        }
        if (!g.skip)
            out += QLatin1Char(c);
    }
    return out;
}

void TFilePreviewFrame::SetForceTempCopy(bool force) { gForceTempCopy = force; }

TFilePreviewFrame::TFilePreviewFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PreviewFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    siLang.Attach(this);
}

// Removes the temporary copy too, so it does not outlast the frame.
TFilePreviewFrame::~TFilePreviewFrame() { ClearPreview(); }

// The order matters: playback stops, then the widget goes, then the file it may have held open is
// deleted. Calling it with nothing shown does no harm.
void TFilePreviewFrame::ClearPreview()
{
    if (FCurrent) {
        // A player must let go of the copy before it goes (only the module makes players).
        if (DocumentViewersLoaded())
            DocumentViewers()->StopMedia(FCurrent);
        QWidget* w = FCurrent;
        // Reset before the delete, so a callback arriving during destruction no longer finds its
        // surface to be the current one.
        FCurrent = nullptr;
        delete w;
    }
    if (!FTempFileName.trimmed().isEmpty() && QFileInfo::exists(FTempFileName)) {
        try {
            // Runs from the destructor as well, where an exception must not escape.
            SecureDeleteFile(FTempFileName);
        } catch (...) {
        }
    }
    FTempFileName.clear();
}

// A random name avoids clashes between previews, and the kept extension lets a player recognise
// the format. Only one name is remembered, so ClearPreview has to run before another copy is
// written.
void TFilePreviewFrame::WriteTempCopy(const QByteArray& data, const QString& extension)
{
    const QString name = HandOverFolder() + QUuid::createUuid().toString(QUuid::WithoutBraces) + extension;
    WritePrivateFile(name, data);
    FTempFileName = name;
}

void TFilePreviewFrame::ShowWidget(QWidget* w)
{
    // The frame shows one preview at a time; deleting the old widget also takes it out of the
    // layout.
    if (FCurrent && FCurrent != w)
        delete FCurrent;
    FCurrent = w;
    layout()->addWidget(w);
    w->show();
}

void TFilePreviewFrame::ShowNoPreview()
{
    FLastErrorText = siLang.Tx(QStringLiteral("FilePreviewDefault.Caption"));
    auto* label = new QLabel(FLastErrorText, this);
    label->setObjectName(QStringLiteral("FilePreviewDefault"));
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    ShowWidget(label);
}

void TFilePreviewFrame::ShowText(const QString& text)
{
    auto* edit = new QPlainTextEdit(this);
    edit->setObjectName(QStringLiteral("FilePreviewRichEdit"));
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setPlainText(text);
    ShowWidget(edit);
}

// Decodes from memory without writing a file. On false nothing has changed on the screen, and the
// caller chooses what to show instead.
bool TFilePreviewFrame::ShowImage(const QByteArray& data, const QString& extension)
{
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, extension.mid(1).toLatin1());
    // The content outranks the extension, so a JPEG named .png still opens.
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("FilePreviewScrollBox"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAlignment(Qt::AlignCenter);
    auto* label = new QLabel(scroll);
    label->setObjectName(QStringLiteral("FilePreviewImage"));
    label->setPixmap(QPixmap::fromImage(image));
    scroll->setWidget(label);
    ShowWidget(scroll);
    return true;
}

void TFilePreviewFrame::ShowMedia(const QByteArray& data, const QString& extension)
{
    // Nothing here can play it: no copy of the content is written either.
    if (!MediaPlaybackAvailable()) {
        ShowNoPreview();
        return;
    }
    const TDocumentViewers* viewers = DocumentViewers();
    if (!viewers) {
        ShowNoPreview();
        return;
    }
    // The player is given a path and not the bytes, so the content has to be on disk first.
    WriteTempCopy(data, extension);
    // The handler runs inside the surface that failed, and ShowNoPreview deletes that surface;
    // queueing the call lets the handler return first. The comparison ignores a failure from a
    // surface that has been replaced.
    QWidget* video = viewers->CreateMedia(this, [this](QWidget* surface) {
        // A format no installed backend plays.
        if (FCurrent == surface)
            QMetaObject::invokeMethod(this, [this] { ShowNoPreview(); }, Qt::QueuedConnection);
    });
    // Must come before PlayMedia: a failure during the start is only recognised if the surface is
    // already FCurrent.
    ShowWidget(video);
    viewers->PlayMedia(video, FTempFileName);
}

// Reads the whole stream into memory and picks the viewer by the name. Whatever cannot be shown
// ends in the "no preview" label, not in an error for the caller.
void TFilePreviewFrame::LoadFile(const QString& fileName, QIODevice& stream)
{
    FLastErrorText.clear();
    // Rewinds a stream that was partly read before; a sequential device cannot seek and is read
    // from where it stands.
    if (stream.isSequential() == false)
        stream.seek(0);
    const QByteArray data = stream.readAll();
    const QString ext = ExtensionOf(fileName);
    switch (PreviewKindOf(fileName)) {
    case TPreviewKind::Media:
        ShowMedia(data, ext);
        break;
    case TPreviewKind::Browser:
        if (ext == QLatin1String(".webm")) {
            ShowMedia(data, ext);
        } else if (ext == QLatin1String(".webp")) {
            if (!ShowImage(data, ext))
                ShowNoPreview();
        } else if (ext == QLatin1String(".svg") || ext == QLatin1String(".pdf")) {
            const TDocumentViewers* viewers = DocumentViewers();
            if (!viewers) {
                ShowNoPreview();
                break;
            }
            if (gForceTempCopy)
                WriteTempCopy(data, ext);
            const auto create = ext == QLatin1String(".svg") ? viewers->CreateSvg : viewers->CreatePdf;
            if (QWidget* w = create(this, data, gForceTempCopy ? FTempFileName : QString()))
                ShowWidget(w);
            else
                ShowNoPreview();
        } else {
            ShowNoPreview(); // Visio drawings: nothing here reads them
        }
        break;
    case TPreviewKind::Image:
        if (!ShowImage(data, ext))
            ShowNoPreview(); // metafiles, or a picture no reader takes
        break;
    case TPreviewKind::Default:
        if (ext == QLatin1String(".rtf")) {
            ShowText(RtfToPlainText(data));
        } else {
            // Stateless makes a sequence cut off at the end an error instead of waiting for more
            // data. The bytes of "caf" followed by 0xE9 therefore fail as UTF-8 and are shown as
            // "café" below.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString text = utf8.decode(data);
            if (utf8.hasError()) {
                // Not UTF-8: each byte as its windows-1252 character, as the text control shows it.
                text.clear();
                text.reserve(data.size());
                for (char c : data)
                    text += Cp1252(static_cast<unsigned char>(c));
            }
            ShowText(text);
        }
        break;
    }
    // Lets the new preview appear before returning. Queued calls run here as well, among them a
    // media failure, so FCurrent may already be a different widget afterwards.
    QCoreApplication::processEvents();
}
