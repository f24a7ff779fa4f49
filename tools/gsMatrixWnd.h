#pragma once
// The random-character matrix of the password generator's standard page: an animated grid of
// characters falling down the control, the character classes and exclusion set of the page,
// and the draw of the password's characters. Password characters come from the cryptographic
// source; only the falling grid, which nothing secret depends on, uses the pseudo-random source.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <bitset>
#include <cstdint>

enum TCharType : uint8_t { ctLowerCase, ctUpperCase, ctSpecials, ctNumbers, ctExcludeBad, ctCustomChars };
// Bit set over TCharType: bit = 1 << ordinal.
using TCharTypes = uint8_t;
constexpr TCharTypes CharTypeBit(TCharType t) { return TCharTypes(1u << t); }
constexpr TCharTypes kDefaultCharTypes = 0x1F;

// A set over the 256 eight-bit character codes.
using TCustomCharSet = std::bitset<256>;

// The characters of a class (empty for ctExcludeBad and ctCustomChars).
const TCustomCharSet& CharTypeSet(TCharType type);
// Double quote, apostrophe, comma, 0, 1, I, O, grave accent, l, vertical bar.
const TCustomCharSet& DefaultBadChars();
// The low bytes of the characters of a text.
TCustomCharSet CharSetOfLowBytes(const QString& text);

// The process-wide pseudo-random source (32-bit linear congruential). Not for secrets.
namespace MatrixRandom {
uint32_t& RandomState();
uint32_t RandomBelow(uint32_t n);
void ReseedFromClock();
void Seed(uint64_t value);
} // namespace MatrixRandom

// Which program the control is built for: the client's page, or the file tools program's
// smaller one (scrolling by offset every 25 ms, running from creation, fixed exclusion set).
enum class TMatrixBuild { Client, FileTools };

class TMatrixBox : public QWidget {
    Q_OBJECT
public:
    explicit TMatrixBox(QWidget* AOwner = nullptr, TMatrixBuild build = TMatrixBuild::Client);
    ~TMatrixBox() override;

    // Clears the used characters, lays the grid out again and starts the animation.
    void Start();
    void Stop();
    bool Started() const { return FStarted; }
    // Records a character of the password.
    void AddUsedChar(QChar AChar);
    // A random allowed character, or character 0 (the animation stopped) when none can be chosen.
    QChar GetRandomChar(bool AForceNotUsed);
    // Lays the grid out for the current size.
    void UpdateGenerator();

    TMatrixBuild Build() const { return FBuild; }
    const TCustomCharSet& UsedChars() const { return FUsedChars; }
    TCharTypes UsedTypes() const { return FUsedTypes; }
    int Columns() const { return FColumns; }
    int Rows() const { return FRows; }
    // The grid character of a cell (row 0 on top), as drawn; for tests.
    int CellCode(int column, int row) const;
    // Animation interval in milliseconds.
    int Interval() const { return FTimer.interval(); }

    // The client's dialog writes these before it starts the control; the file tools program
    // goes through the setters.
    TCharTypes FCharTypes = kDefaultCharTypes;
    TCustomCharSet FBadChars;
    TCustomCharSet FCustomChars;
    void SetCharTypes(TCharTypes types) { FCharTypes = types; }
    void SetCustomChars(const TCustomCharSet& chars) { FCustomChars = chars; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Tick();
    void DrawRow(int row, int yPixel);
    void DrawGrid();
    int DrawGridCode() const;
    TCustomCharSet AllowedSet() const;

    TMatrixBuild FBuild;
    QImage FBitmap;
    QFont FFont;
    QTimer FTimer;
    TCustomCharSet FUsedChars;
    TCharTypes FUsedTypes = 0;
    bool FStarted = false;
    int FCellWidth = 1, FCellHeight = 1, FColumns = 0, FRows = 0;
    int FOffset = 0; // the file tools build's scroll offset
    std::vector<uint8_t> FCells; // FColumns * FRows codes, for the file tools build twice the rows
};
