/*
 * Draws random password characters from the selected character classes and animates a grid of
 * pseudo-random characters in which those already used stand out. GetRandomChar builds the
 * permitted set, draws from fl::RandomBelow and starts the animation if it is not running. The
 * caller reports a character it keeps through AddUsedChar, which marks it for the grid and notes
 * the classes covered so far. A timer drives Tick, which moves the picture on and asks for a
 * repaint; paintEvent only copies the prepared bitmap. The grid's pseudo-random state is one value
 * shared by the whole process.
 */
#include "tools/gsMatrixWnd.h"

#include "platform/flRandom.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

namespace {

TCustomCharSet MakeSet(auto predicate)
{
    TCustomCharSet s;
    for (int c = 0; c < 256; ++c)
        if (predicate(c)) s.set(size_t(c));
    return s;
}

constexpr QRgb kGreen = qRgb(0, 128, 0);
constexpr QRgb kLime = qRgb(0, 255, 0);
// Lime marks a cell whose character was used when it was drawn.
constexpr uint16_t kUsedFlag = 0x100;

} // namespace

// The sets are function statics built on first use, so the returned references stay valid while
// the program runs. The specials come to 32 characters: the 94 codes from 33 to 126 less 52
// letters and 10 digits.
const TCustomCharSet& CharTypeSet(TCharType type)
{
    static const TCustomCharSet lower = MakeSet([](int c) { return c >= 'a' && c <= 'z'; });
    static const TCustomCharSet upper = MakeSet([](int c) { return c >= 'A' && c <= 'Z'; });
    static const TCustomCharSet numbers = MakeSet([](int c) { return c >= '0' && c <= '9'; });
    static const TCustomCharSet specials = MakeSet([](int c) {
        return c >= 33 && c <= 126 && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9');
    });
    static const TCustomCharSet none;
    switch (type) {
    case ctLowerCase: return lower;
    case ctUpperCase: return upper;
    case ctNumbers: return numbers;
    case ctSpecials: return specials;
    default: return none;
    }
}

const TCustomCharSet& DefaultBadChars()
{
    static const TCustomCharSet bad = CharSetOfLowBytes(QStringLiteral("\"',01IO`l|"));
    return bad;
}

// A code above 255 folds onto its low byte: U+0130 sets 0x30, the digit 0. Duplicates change
// nothing, and an empty text gives an empty set.
TCustomCharSet CharSetOfLowBytes(const QString& text)
{
    TCustomCharSet s;
    for (QChar ch : text) s.set(ch.unicode() & 0xFF);
    return s;
}

// ---- the pseudo-random source of the grid -------------------------------------------------

namespace MatrixRandom {

uint32_t& RandomState()
{
    static uint32_t state = 0;
    return state;
}

// Advances the state one step and scales it to 0..n-1 by taking the upper 32 bits of state times
// n: a state of 0x80000000 with n = 120 gives 60. The product must be 64 bits wide, or the part
// returned here would be lost.
uint32_t RandomBelow(uint32_t n)
{
    uint32_t& s = RandomState();
    s = s * 0x08088405u + 1u;
    return uint32_t((uint64_t(s) * n) >> 32);
}

// Mixes the value into the current state instead of replacing it, so the sequence that follows
// still depends on what was drawn before.
void Seed(uint64_t value)
{
    RandomState() ^= uint32_t(value) ^ uint32_t(value >> 32);
}

void ReseedFromClock()
{
    static QElapsedTimer counter;
    if (!counter.isValid()) counter.start();
    const uint64_t ticks = uint64_t(counter.nsecsElapsed()) ^ uint64_t(QDateTime::currentMSecsSinceEpoch());
    // A draw from the old state fills the upper half; folding the halves together then carries it
    // into the new state along with the clock.
    const uint64_t value = ticks ^ (uint64_t(RandomBelow(0x7FFFFFFF)) << 32);
    RandomState() = uint32_t(value) ^ uint32_t(value >> 32);
}

} // namespace MatrixRandom

// ---- TMatrixBox -----------------------------------------------------------------------------

TMatrixBox::TMatrixBox(QWidget* AOwner, TMatrixBuild build) : QWidget(AOwner), FBuild(build)
{
    setObjectName(QStringLiteral("MatrixGenerator"));
    MatrixRandom::ReseedFromClock();
    FBadChars = DefaultBadChars();
    const bool tools = FBuild == TMatrixBuild::FileTools;
    FFont = QFont(QStringLiteral("Lucida Console"), tools ? 8 : 10, QFont::Bold);
    FFont.setStyleHint(QFont::Monospace);
    const QFontMetrics fm(FFont);
    // Both cell sizes are kept at one pixel or more because UpdateGenerator divides by them.
    FCellWidth = std::max(1, fm.horizontalAdvance(QLatin1Char('W')) + (tools ? 0 : 8));
    FCellHeight = std::max(1, fm.height() + (tools ? 0 : 4));
    resize(tools ? QSize(476, 157) : QSize(540, 256));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    FTimer.setInterval(tools ? 25 : 50);
    connect(&FTimer, &QTimer::timeout, this, &TMatrixBox::Tick);
    // Qt holds back the resize event of a widget not yet shown, so the first grid is built here.
    // The font and cell sizes must be set by this point.
    UpdateGenerator();
    if (tools) {
        FStarted = true;
        FTimer.start();
    }
}

TMatrixBox::~TMatrixBox() { Stop(); }

QSize TMatrixBox::sizeHint() const
{
    return FBuild == TMatrixBuild::FileTools ? QSize(476, 157) : QSize(540, 256);
}

// Gives 33 to 152 in the file tools build and 33 to 182 in the client.
int TMatrixBox::DrawGridCode() const
{
    return int(MatrixRandom::RandomBelow(FBuild == TMatrixBuild::FileTools ? 120 : 150)) + 33;
}

void TMatrixBox::DrawRow(int row, int yPixel)
{
    QPainter p(&FBitmap);
    p.setFont(FFont);
    p.fillRect(QRect(0, yPixel, FBitmap.width(), FCellHeight), Qt::black);
    for (int col = 0; col < FColumns; ++col) {
        const int code = DrawGridCode();
        const bool used = FUsedChars.test(size_t(code));
        FCells[size_t(row * FColumns + col)] = uint16_t(code | (used ? kUsedFlag : 0));
        p.setPen(QColor(used ? kLime : kGreen));
        // Codes 127 to 159 have no glyph of their own; the grid only needs something to show.
        const QChar glyph = code >= 127 && code < 160 ? QChar(code - 94) : QChar(code);
        p.drawText(QRect(col * FCellWidth, yPixel, FCellWidth, FCellHeight), Qt::AlignCenter, QString(glyph));
    }
}

void TMatrixBox::DrawGrid()
{
    // The row count comes from the cells, not from FRows, so the double-height bitmap is filled
    // completely. With no columns there are no cells either, and the max only prevents a division
    // by zero.
    for (int row = 0; row < int(FCells.size()) / std::max(1, FColumns); ++row) DrawRow(row, row * FCellHeight);
}

void TMatrixBox::UpdateGenerator()
{
    const QSize size = this->size().isEmpty() ? sizeHint() : this->size();
    const bool tools = FBuild == TMatrixBuild::FileTools;
    // The file tools build scrolls a bitmap twice the control's height by an offset.
    FBitmap = QImage(size.width(), tools ? size.height() * 2 : size.height(), QImage::Format_RGB32);
    FBitmap.fill(Qt::black);
    FColumns = FBitmap.width() / FCellWidth;
    FRows = size.height() / FCellHeight;
    const int bitmapRows = FBitmap.height() / FCellHeight;
    FCells.assign(size_t(FColumns * bitmapRows), 0);
    FOffset = 0;
    DrawGrid();
    update();
}

void TMatrixBox::Tick()
{
    if (FColumns == 0) return;
    if (FBuild == TMatrixBuild::FileTools) {
        // With a height of 157 and cells of 12, the offset climbs to 156, then 168 passes the
        // height: the whole bitmap is redrawn and the offset wraps to 11.
        FOffset += FCellHeight;
        if (FOffset > height()) {
            MatrixRandom::ReseedFromClock();
            DrawGrid();
            FOffset %= std::max(1, height());
        }
    } else {
        // Everything falls one cell; a new row comes in on top.
        std::copy_backward(FCells.begin(), FCells.end() - FColumns, FCells.end());
        // The picture is copied before the painter opens on it, so the shifted drawing does not
        // read pixels it has already overwritten.
        QImage moved = FBitmap.copy(0, 0, FBitmap.width(), FBitmap.height() - FCellHeight);
        {
            QPainter p(&FBitmap);
            p.drawImage(0, FCellHeight, moved);
        }
        DrawRow(0, 0);
    }
    update();
}

void TMatrixBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (FBuild == TMatrixBuild::FileTools) {
        const int top = std::max(0, height() - FOffset);
        p.drawImage(QPoint(0, 0), FBitmap, QRect(0, top, width(), height()));
    } else {
        p.drawImage(QPoint(0, 0), FBitmap);
    }
}

void TMatrixBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateGenerator();
}

int TMatrixBox::CellCode(int column, int row) const
{
    const size_t i = size_t(row * FColumns + column);
    return i < FCells.size() ? FCells[i] & 0xFF : 0;
}

void TMatrixBox::Start()
{
    // Cleared before the grid is laid out, so that a fresh start shows no character as used.
    FUsedChars.reset();
    FUsedTypes = 0;
    UpdateGenerator();
    FStarted = true;
    if (!FTimer.isActive()) FTimer.start();
}

void TMatrixBox::Stop()
{
    FTimer.stop();
    FStarted = false;
}

// The grid mark uses the low byte, but classes are credited only for codes up to 255: U+0141 marks
// 0x41 and covers no class. A character that is also in the custom set credits both its class and
// the custom type.
void TMatrixBox::AddUsedChar(QChar AChar)
{
    const int code = AChar.unicode();
    FUsedChars.set(size_t(code & 0xFF));
    if (code > 255) return;
    for (TCharType t : {ctLowerCase, ctUpperCase, ctNumbers, ctSpecials})
        if (CharTypeSet(t).test(size_t(code))) FUsedTypes |= CharTypeBit(t);
    if (FCustomChars.test(size_t(code))) FUsedTypes |= CharTypeBit(ctCustomChars);
}

TCustomCharSet TMatrixBox::AllowedSet() const
{
    TCustomCharSet allowed;
    for (TCharType t : {ctLowerCase, ctUpperCase, ctSpecials, ctNumbers})
        if (FCharTypes & CharTypeBit(t)) allowed |= CharTypeSet(t);
    if (FCharTypes & CharTypeBit(ctCustomChars)) allowed |= FCustomChars;
    // Exclusion comes last, so it also removes characters that the custom set added.
    if (FCharTypes & CharTypeBit(ctExcludeBad))
        allowed &= ~(FBuild == TMatrixBuild::FileTools ? DefaultBadChars() : FBadChars);
    return allowed;
}

QChar TMatrixBox::GetRandomChar(bool AForceNotUsed)
{
    const TCharTypes types = FCharTypes;
    if (types == 0 || types == CharTypeBit(ctExcludeBad) ||
        (types == CharTypeBit(ctCustomChars) && FCustomChars.none())) {
        Stop();
        return QChar(0);
    }
    const TCustomCharSet allowed = AllowedSet();
    // The codes that may be returned.
    TCustomCharSet pass = allowed;
    if (AForceNotUsed) {
        // Forcing works on classes, not on single characters. With types 0x1F and only lower case
        // used (0x01), missing is 0x0E, so the draw is limited to upper case, specials and digits;
        // once nothing is missing, the full allowed set applies.
        const TCharTypes missing = TCharTypes(types & ~FUsedTypes & ~CharTypeBit(ctExcludeBad));
        if (missing) {
            TCustomCharSet wanted;
            for (TCharType t : {ctLowerCase, ctUpperCase, ctSpecials, ctNumbers})
                if (missing & CharTypeBit(t)) wanted |= CharTypeSet(t);
            if (missing & CharTypeBit(ctCustomChars)) wanted |= FCustomChars;
            pass &= wanted;
        }
    }
    const bool custom = types & CharTypeBit(ctCustomChars);
    // The draw covers codes 33 to 255 when custom characters are selected, otherwise 33 to 126.
    const uint32_t range = custom ? 223 : 94;
    // The draw below could never end when no code in its range can pass.
    bool any = false;
    for (uint32_t c = 33; c < 33 + range && !any; ++c) any = pass.test(c);
    if (!any) {
        Stop();
        return QChar(0);
    }
    uint32_t c;
    // Rejected codes are drawn again rather than mapped onto permitted ones, which would favour
    // some characters.
    do {
        c = fl::RandomBelow(range) + 33;
    } while (!pass.test(c));
    // Start clears the used characters and classes, so the caller must record this character after
    // the call, not before.
    if (!FStarted) Start();
    return QChar(char16_t(c));
}
