#pragma once
// The options file held in memory. Our own INI class rather than QSettings: section and key
// names compare without regard to case, values are raw text (no quoting or escapes), and every
// line the program does not write (unknown sections and keys, comments, odd spacing, the
// byte-order mark) goes back to disk byte for byte.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class TFLIniFile {
public:
    enum class TEncoding {
        Ansi,      // no byte-order mark, the ANSI code page (also every new file)
        Utf8,      // no byte-order mark but valid UTF-8 with non-ASCII text (a Linux editor's file)
        Utf8Bom,
        Utf16LE,
        Utf16BE,
    };

    TFLIniFile();
    // Reads the whole file when it exists; a missing file reads as empty and is not created.
    // A file that exists but cannot be read raises Exception.
    explicit TFLIniFile(const QString& fileName);

    const QString& FileName() const { return FFileName; }
    // For an object that runs on without the file's content (it could not be read): later
    // writes go to fileName, and the first one keeps the unreadable file beside it.
    void SetUnreadableFileName(const QString& fileName);

    // Replaces the content by the text of a file image (byte-order mark selects the encoding).
    void SetBytes(const QByteArray& bytes);
    // The file image that UpdateFile writes.
    QByteArray Bytes() const;
    TEncoding Encoding() const { return FEncoding; }

    // Writes the whole text to FileName durably. Raises EOSError naming the file and the reason
    // in the active language; the content stays in memory, so a later call can still write it.
    void UpdateFile();
    // The message (section and identifier of a text with %1 the file, %2 the reason) UpdateFile
    // raises; by default "Cannot write file …".
    void SetWriteFailureText(const char* section, const char* id)
    {
        FFailureSection = section;
        FFailureId = id;
    }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    // Decimal text; also "$1F"/"0x1F" hexadecimal. Missing, not a number or beyond 32 bits: def.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // The default also when the stored number lies outside [lowest, highest].
    int ReadInteger(const QString& section, const QString& key, int def, int lowest, int highest) const;
    void WriteInteger(const QString& section, const QString& key, int value);
    // Read as an integer; any non-zero value is true. Written "1" or "0".
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    void WriteBool(const QString& section, const QString& key, bool value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Key names of a section in file order.
    QStringList ReadSection(const QString& section) const;
    QStringList ReadSections() const;
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);
    void Clear();

    // Parses integer text as ReadInteger does; false when it is not a 32-bit number.
    static bool TryParseInteger(const QString& text, int& value);
    // Names with "=", brackets, ";", "%", control characters or outer blanks are stored
    // percent-encoded, so a key made of a path or URL cannot break the file.
    static QString EncodeName(const QString& name);
    static QString DecodeName(const QString& stored);

private:
    enum class TLineKind { Other, Header, Pair };
    struct TLine {
        TLineKind Kind = TLineKind::Other;
        QString Text;      // without line break
        QString Eol;       // "\r\n", "\n" or empty for a last line without one
        QByteArray Raw;    // the bytes read (line break included); used while the line is unchanged
        bool Dirty = false;
        QString Key;       // decoded key name of a pair
        QString Folded;    // case-folded decoded key (pairs) or section name (headers)
        QString Value;
    };
    struct TSection {
        QString Name;      // decoded; empty with no header for the lines before the first section
        QString Folded;
        bool HasHeader = false;
        std::vector<TLine> Lines; // the header line first when HasHeader
    };

    const TSection* FindSection(const QString& section) const;
    TSection* FindSection(const QString& section);
    const TLine* FindPair(const TSection& s, const QString& key) const;
    TLine* FindPair(TSection& s, const QString& key);
    TLine MakeLine(const QString& text) const;
    static void ParseLine(TLine& line);
    QByteArray ImageIn(TEncoding enc) const;
    QString NewLineBreak() const;
    QByteArray EncodeText(const QString& text, TEncoding encoding) const;
    TEncoding SaveEncoding() const;

    QString FFileName;
    bool FKeepUnreadable = false;
    const char* FFailureSection = "TdmStorage";
    const char* FFailureId = "txtCannotWriteFile";
    TEncoding FEncoding = TEncoding::Ansi;
    std::vector<TSection> FSections;
};
