/*
 * Reads, edits and writes INI text while leaving untouched lines as they were. SetBytes finds the
 * encoding, splits the text into lines and groups them into sections; the first section has no
 * header and holds what precedes the first one. The read methods search these lines, and the write
 * methods change or insert lines and mark them dirty. UpdateFile puts out what Bytes builds: raw
 * bytes for clean lines where the encoding allows, newly encoded text for the rest.
 */
#include "services/flIniFile.h"


#include "platform/flAnsi.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flSysError.h"
#include "services/flCustomContainer.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <unistd.h>

namespace {

const QByteArray kBomUtf8("\xEF\xBB\xBF", 3);
const QByteArray kBomUtf16LE("\xFF\xFE", 2);
const QByteArray kBomUtf16BE("\xFE\xFF", 2);

bool IsAscii(const QByteArray& bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The decoded text is thrown away; decoding is what sets the error flag. Stateless makes a
// sequence cut off at the end count as an error too.
bool IsValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// Names the characters that would change how a line is parsed, and the percent sign itself, so
// that decoding is unambiguous. Blanks matter only at the ends of a name, where trimming would
// remove them.
bool NeedsEscape(QChar c, bool outer)
{
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7F) return true;
    switch (u) {
    case '%': case '=': case '[': case ']': case ';': return true;
    case ' ': case '\t': return outer;
    default: return false;
    }
}

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// Section and key names are compared in this form, so case does not matter in lookups.
QString Fold(const QString& name) { return name.toCaseFolded(); }

// A value must stay on its line: a line break in it would start new keys or sections.
QString OneLine(const QString& value)
{
    if (!value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r'))) return value;
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v;
}

} // namespace

// There is always at least this headerless section; code that takes FSections.back() relies on it.
TFLIniFile::TFLIniFile() { FSections.emplace_back(); }

TFLIniFile::TFLIniFile(const QString& fileName) : FFileName(fileName)
{
    FSections.emplace_back();
    QFile file(fileName);
    // A missing file is no error: the object starts empty and UpdateFile can create it.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(LangText("TdmStorage", "txtCannotOpenFile").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Exception(LangText("TdmStorage", "txtCannotReadFile").arg(fileName, file.errorString()));
    SetBytes(bytes);
}

void TFLIniFile::Clear()
{
    // The encoding and the file name are kept.
    FSections.clear();
    FSections.emplace_back();
}

// Sorts one line into header, pair or other and fills the lookup fields. Text is not changed, so
// the line's own spacing survives a save.
void TFLIniFile::ParseLine(TLine& line)
{
    const QString s = line.Text.trimmed();
    line.Kind = TLineKind::Other;
    line.Key.clear();
    line.Value.clear();
    line.Folded.clear();
    if (s.isEmpty() || s.startsWith(QLatin1Char(';'))) return;
    // Tested before the equals sign, so "[a=b]" is a header and not a pair.
    if (s.startsWith(QLatin1Char('[')) && s.endsWith(QLatin1Char(']')) && s.size() >= 2) {
        line.Kind = TLineKind::Header;
        line.Key = DecodeName(s.mid(1, s.size() - 2).trimmed());
        line.Folded = Fold(line.Key);
        return;
    }
    const qsizetype eq = s.indexOf(QLatin1Char('='));
    // No equals sign, or nothing before it: the line is kept in the file but no read method
    // returns it.
    if (eq <= 0) return;
    line.Kind = TLineKind::Pair;
    // Trimmed before decoding, so that a blank stored as %20 at the end of a name is not lost.
    line.Key = DecodeName(s.left(eq).trimmed());
    line.Folded = Fold(line.Key);
    // The first equals sign divides, so "a=b=c" has the value "b=c". Values are not decoded: a
    // percent sign in them is plain text.
    line.Value = s.mid(eq + 1).trimmed();
}

void TFLIniFile::SetBytes(const QByteArray& bytes)
{
    Clear();
    QByteArray body;
    if (bytes.startsWith(kBomUtf8)) {
        FEncoding = TEncoding::Utf8Bom;
        body = bytes.mid(3);
    } else if (bytes.startsWith(kBomUtf16LE)) {
        FEncoding = TEncoding::Utf16LE;
        body = bytes.mid(2);
    } else if (bytes.startsWith(kBomUtf16BE)) {
        FEncoding = TEncoding::Utf16BE;
        body = bytes.mid(2);
    } else {
        body = bytes;
        // Without a mark, UTF-8 needs a byte above 7F and a valid whole. The bytes C3 A9 give
        // Utf8, a lone E9 gives Ansi, and pure ASCII counts as Ansi.
        FEncoding = (!IsAscii(body) && IsValidUtf8(body)) ? TEncoding::Utf8 : TEncoding::Ansi;
    }

    // Lines as (text, line break, raw bytes); UTF-16 splits on the decoded text. The mark is cut
    // off above: a second one is text, which the decoder would drop and each save lose again.
    std::vector<TLine> lines;
    // A byte 0A can be half of another UTF-16 character, so bytes cannot be searched for line
    // breaks here. These lines get no Raw and are encoded anew at each save.
    if (FEncoding == TEncoding::Utf16LE || FEncoding == TEncoding::Utf16BE) {
        QStringDecoder decoder(FEncoding == TEncoding::Utf16LE ? QStringDecoder::Utf16LE
                                                              : QStringDecoder::Utf16BE,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString text = decoder.decode(body);
        qsizetype start = 0;
        while (start < text.size()) {
            qsizetype nl = text.indexOf(QLatin1Char('\n'), start);
            TLine line;
            if (nl < 0) {
                line.Text = text.mid(start);
                start = text.size();
            } else {
                qsizetype end = nl;
                line.Eol = QStringLiteral("\n");
                // The first test keeps an empty line from looking at the character before its
                // start.
                if (end > start && text[end - 1] == QLatin1Char('\r')) {
                    --end;
                    line.Eol = QStringLiteral("\r\n");
                }
                line.Text = text.mid(start, end - start);
                start = nl + 1;
            }
            lines.push_back(std::move(line));
        }
    } else {
        qsizetype start = 0;
        while (start < body.size()) {
            qsizetype nl = body.indexOf('\n', start);
            TLine line;
            if (nl < 0) {
                line.Raw = body.mid(start);
                start = body.size();
            } else {
                line.Eol = QStringLiteral("\n");
                // Raw includes the line break, Text does not: "a=1\r\n" has five raw bytes and a
                // text of three characters.
                line.Raw = body.mid(start, nl + 1 - start);
                start = nl + 1;
            }
            QByteArray textBytes = line.Raw.left(line.Raw.size() - (line.Eol.isEmpty() ? 0 : 1));
            if (!line.Eol.isEmpty() && textBytes.endsWith('\r')) {
                textBytes.chop(1);
                line.Eol = QStringLiteral("\r\n");
            }
            line.Text = FEncoding == TEncoding::Ansi ? fl::FromAnsi(textBytes) : QString::fromUtf8(textBytes);
            lines.push_back(std::move(line));
        }
    }

    for (TLine& line : lines) {
        ParseLine(line);
        if (line.Kind == TLineKind::Header) {
            // A repeated header opens a section of its own, so the file's order is kept;
            // FindSection then returns the first. The header line is the first entry of Lines,
            // which WriteString depends on.
            TSection s;
            s.Name = line.Key;
            s.Folded = line.Folded;
            s.HasHeader = true;
            s.Lines.push_back(std::move(line));
            FSections.push_back(std::move(s));
        } else {
            // Pairs before the first header are kept but belong to no section.
            if (FSections.size() == 1 && line.Kind == TLineKind::Pair) line.Kind = TLineKind::Other;
            FSections.back().Lines.push_back(std::move(line));
        }
    }
}

// Tries each changed line by a round trip through the code page. Clean lines are not tried, as
// their text came from the file.
TFLIniFile::TEncoding TFLIniFile::SaveEncoding() const
{
    if (FEncoding != TEncoding::Ansi) return FEncoding;
    // A text the code page cannot hold would be lost as "?": such a file is written as UTF-8.
    for (const TSection& s : FSections)
        for (const TLine& l : s.Lines)
            if (l.Dirty && fl::FromAnsi(fl::ToAnsi(l.Text)) != l.Text) return TEncoding::Utf8Bom;
    return TEncoding::Ansi;
}

QByteArray TFLIniFile::EncodeText(const QString& text, TEncoding encoding) const
{
    switch (encoding) {
    case TEncoding::Ansi: return fl::ToAnsi(text);
    case TEncoding::Utf8:
    case TEncoding::Utf8Bom: return text.toUtf8();
    // The encoder writes no byte-order mark unless told to, so ImageIn alone puts one at the
    // start.
    case TEncoding::Utf16LE: {
        QStringEncoder enc(QStringEncoder::Utf16LE, QStringEncoder::Flag::Stateless);
        return enc.encode(text);
    }
    case TEncoding::Utf16BE: {
        QStringEncoder enc(QStringEncoder::Utf16BE, QStringEncoder::Flag::Stateless);
        return enc.encode(text);
    }
    }
    return {};
}

QByteArray TFLIniFile::Bytes() const
{
    TEncoding enc = SaveEncoding();
    QByteArray ansi;
    if (enc == TEncoding::Ansi) {
        // The whole image is judged, raw lines included, because SetBytes also judges a file as a
        // whole. FEncoding is not changed, so the next save decides again.
        ansi = ImageIn(TEncoding::Ansi);
        // Code-page bytes that also form valid UTF-8 ("Ã©") would read back as other text: such
        // a file is written as UTF-8 with its byte-order mark.
        if (IsAscii(ansi) || !IsValidUtf8(ansi)) return ansi;
        enc = TEncoding::Utf8Bom;
    }
    return ImageIn(enc);
}

QByteArray TFLIniFile::ImageIn(TEncoding enc) const
{
    QByteArray out;
    if (enc == TEncoding::Utf8Bom) out += kBomUtf8;
    else if (enc == TEncoding::Utf16LE) out += kBomUtf16LE;
    else if (enc == TEncoding::Utf16BE) out += kBomUtf16BE;
    for (const TSection& s : FSections)
        for (const TLine& l : s.Lines) {
            // Raw bytes fit only the encoding they were read in. When a save moves from Ansi to
            // UTF-8, all lines are encoded from their text.
            if (!l.Dirty && enc == FEncoding && !l.Raw.isNull()) out += l.Raw;
            else out += EncodeText(l.Text + l.Eol, enc);
        }
    return out;
}

void TFLIniFile::SetUnreadableFileName(const QString& fileName)
{
    FFileName = fileName;
    // Takes effect at the next UpdateFile and is cleared there.
    FKeepUnreadable = true;
}

void TFLIniFile::UpdateFile()
{
    // Always throws, so the checks below need no return. The message is looked up by
    // FFailureSection and FFailureId.
    const auto fail = [this](int err) {
        throw EOSError(err, LangText(FFailureSection, FFailureId).arg(QDir::toNativeSeparators(FFileName),
                                                                       fl::SysErrorSentence(err)));
    };
    if (FFileName.isEmpty()) fail(ENOENT);
    const QFileInfo target(FFileName);
    // Said before a temporary file is tried, so the message names this file and the cause.
    if (target.isDir()) fail(EISDIR);
    const QFileInfo folder(target.absolutePath());
    if (folder.exists() && !folder.isDir()) fail(ENOTDIR);
    // Replacing a file through a temporary one needs the right to write and search in the folder,
    // not in the file. A missing folder ends here too, with ENOENT.
    if (::access(QFile::encodeName(folder.filePath()).constData(), W_OK | X_OK) != 0) fail(errno);
    // Has to come before the write, which puts new contents under this name. The flag is cleared
    // at once, so a save repeated after a failed write does not do this again.
    if (FKeepUnreadable && target.exists()) TCustomSettingsContainer::KeepUnreadableFile(FFileName);
    FKeepUnreadable = false;
    try {
        fl::AtomicWriteFile(FFileName, Bytes());
    } catch (const EOSError& e) {
        // Named by this file, not by the temporary one beside it.
        fail(e.ErrorCode());
    }
}

// The first break found sets the style, so lines added to a file with "\r\n" get the same; a text
// without any break gets "\n".
QString TFLIniFile::NewLineBreak() const
{
    for (const TSection& s : FSections)
        for (const TLine& l : s.Lines)
            if (!l.Eol.isEmpty()) return l.Eol;
    return QStringLiteral("\n");
}

// The line has no Raw and is dirty, so it is encoded from its text at each save.
TFLIniFile::TLine TFLIniFile::MakeLine(const QString& text) const
{
    TLine line;
    line.Text = text;
    line.Eol = NewLineBreak();
    line.Dirty = true;
    ParseLine(line);
    return line;
}

// The header test matters for an empty name, which would otherwise match the headerless section.
// The pointer holds only until FSections is changed.
const TFLIniFile::TSection* TFLIniFile::FindSection(const QString& section) const
{
    const QString folded = Fold(section);
    for (const TSection& s : FSections)
        if (s.HasHeader && s.Folded == folded) return &s;
    return nullptr;
}

TFLIniFile::TSection* TFLIniFile::FindSection(const QString& section)
{
    return const_cast<TSection*>(static_cast<const TFLIniFile*>(this)->FindSection(section));
}

// With a repeated key the first pair counts, for reading and for writing.
const TFLIniFile::TLine* TFLIniFile::FindPair(const TSection& s, const QString& key) const
{
    const QString folded = Fold(key);
    for (const TLine& l : s.Lines)
        if (l.Kind == TLineKind::Pair && l.Folded == folded) return &l;
    return nullptr;
}

TFLIniFile::TLine* TFLIniFile::FindPair(TSection& s, const QString& key)
{
    return const_cast<TLine*>(static_cast<const TFLIniFile*>(this)->FindPair(s, key));
}

QString TFLIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    // A key that is present with an empty value returns the empty text, not the default.
    if (const TSection* s = FindSection(section))
        if (const TLine* l = FindPair(*s, key)) return l->Value;
    return def;
}

void TFLIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // Only the key is escaped. A percent or equals sign in the value can stay, since the line is
    // divided at the first equals sign and values are not decoded.
    const QString text = EncodeName(key) + QLatin1Char('=') + OneLine(value);
    TSection* s = FindSection(section);
    if (!s) {
        // A new section goes to the end, after a blank line.
        TSection& last = FSections.back();
        if (!last.Lines.empty()) {
            // Without a break, the new header would be glued to the last line.
            if (last.Lines.back().Eol.isEmpty()) {
                last.Lines.back().Eol = NewLineBreak();
                last.Lines.back().Dirty = true;
            }
            if (!last.Lines.back().Text.trimmed().isEmpty()) last.Lines.push_back(MakeLine(QString()));
        }
        TSection ns;
        ns.Name = section;
        ns.Folded = Fold(section);
        ns.HasHeader = true;
        ns.Lines.push_back(MakeLine(QLatin1Char('[') + EncodeName(section) + QLatin1Char(']')));
        ns.Lines.back().Key = section;
        ns.Lines.back().Folded = ns.Folded;
        FSections.push_back(std::move(ns));
        // Taken after push_back, which may move the sections in memory; earlier pointers and
        // references into FSections no longer hold.
        s = &FSections.back();
    }
    if (TLine* l = FindPair(*s, key)) {
        // The whole line is rewritten, with the caller's spelling of the key and no blanks around
        // the equals sign. Its line break stays.
        l->Text = text;
        l->Key = key;
        l->Folded = Fold(key);
        // Trimmed as ParseLine would do, so a read now gives the same as a read after loading the
        // file again.
        l->Value = OneLine(value).trimmed();
        l->Dirty = true;
        return;
    }
    // A new key follows the section's last key, ahead of trailing blank lines and comments.
    size_t pos = 0;
    // Index 0 is the header, which serves when the section has no keys. For a header, "a=1", a
    // blank line and a comment, pos ends at 1 and the new line goes to index 2.
    for (size_t i = 0; i < s->Lines.size(); ++i)
        if (s->Lines[i].Kind != TLineKind::Other) pos = i;
    TLine& before = s->Lines[pos];
    // The last line of a file may lack a break, and the new key needs one before it.
    if (before.Eol.isEmpty()) {
        before.Eol = NewLineBreak();
        before.Dirty = true;
    }
    TLine line = MakeLine(text);
    line.Kind = TLineKind::Pair;
    line.Key = key;
    line.Folded = Fold(key);
    line.Value = OneLine(value).trimmed();
    s->Lines.insert(s->Lines.begin() + static_cast<std::ptrdiff_t>(pos + 1), std::move(line));
}

// Accepts a sign, then decimal digits or hexadecimal ones after "$" or "0x". Returns false and
// leaves value alone if anything else is in the text, as in "12px".
bool TFLIniFile::TryParseInteger(const QString& text, int& value)
{
    const QString s = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == QLatin1Char('0') &&
               (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // A sign or prefix without digits is no number.
    if (i >= s.size()) return false;
    quint64 acc = 0;
    for (; i < s.size(); ++i) {
        const int d = HexValue(s[i]);
        if (d < 0 || d >= base) return false;
        acc = acc * base + d;
        // Checked at each digit, so the accumulator stays within 32 bits before the next step and
        // cannot overflow its 64.
        if (acc > 0xFFFFFFFFull) return false;
    }
    if (base == 10) {
        // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
        if (negative ? acc > 0x80000000ull : acc > 0x7FFFFFFFull) return false;
        value = negative ? static_cast<int>(-static_cast<qint64>(acc)) : static_cast<int>(acc);
    } else {
        // Hexadecimal covers the whole 32-bit pattern, as colours are sometimes written.
        const int v = static_cast<int>(static_cast<quint32>(acc));
        // "$FFFFFFFF" gives -1 and "-$10" gives -16.
        value = negative ? -v : v;
    }
    return true;
}

int TFLIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    int v;
    // A missing key reads as empty text, which does not parse, so it gives the default just as a
    // malformed value does.
    return TryParseInteger(ReadString(section, key, QString()), v) ? v : def;
}

int TFLIniFile::ReadInteger(const QString& section, const QString& key, int def, int lowest, int highest) const
{
    int v;
    if (!TryParseInteger(ReadString(section, key, QString()), v)) return def;
    // A value out of range is not moved to the nearest limit: 500 within 0 to 100 and a default of
    // 10 gives 10. The default itself is not checked.
    return (v < lowest || v > highest) ? def : v;
}

void TFLIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

bool TFLIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    // Any number but zero is true. Words such as "true" are not numbers and give the default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TFLIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TFLIniFile::SectionExists(const QString& section) const { return FindSection(section) != nullptr; }

bool TFLIniFile::ValueExists(const QString& section, const QString& key) const
{
    const TSection* s = FindSection(section);
    return s && FindPair(*s, key);
}

QStringList TFLIniFile::ReadSection(const QString& section) const
{
    QStringList keys;
    if (const TSection* s = FindSection(section))
        for (const TLine& l : s->Lines)
            if (l.Kind == TLineKind::Pair) keys << l.Key;
    return keys;
}

QStringList TFLIniFile::ReadSections() const
{
    QStringList names;
    QStringList folded;
    // Sections of the same name are listed once, in the spelling of the first.
    for (const TSection& s : FSections)
        if (s.HasHeader && !folded.contains(s.Folded)) {
            names << s.Name;
            folded << s.Folded;
        }
    return names;
}

void TFLIniFile::EraseSection(const QString& section)
{
    const QString folded = Fold(section);
    // Removes all sections of this name, since a later one would otherwise be found in place of
    // the first. The headerless section is spared, even for an empty name.
    std::erase_if(FSections, [&](const TSection& s) { return s.HasHeader && s.Folded == folded; });
}

void TFLIniFile::DeleteKey(const QString& section, const QString& key)
{
    TSection* s = FindSection(section);
    if (!s) return;
    const QString folded = Fold(key);
    for (auto it = s->Lines.begin(); it != s->Lines.end(); ++it)
        if (it->Kind == TLineKind::Pair && it->Folded == folded) {
            // Erasing invalidates the iterator, so the loop ends here. Just the first matching
            // pair goes, the one that FindPair returns.
            s->Lines.erase(it);
            return;
        }
}

QString TFLIniFile::EncodeName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // Two digits are enough, as NeedsEscape picks nothing above 7F; other characters are
        // written as they are. The name " a=b" becomes "%20a%3Db".
        if (NeedsEscape(c, i == 0 || i == name.size() - 1))
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

// Undoes EncodeName and takes a percent sign that starts no valid escape as plain text, so "50%"
// stays as it is.
QString TFLIniFile::DecodeName(const QString& stored)
{
    if (!stored.contains(QLatin1Char('%'))) return stored;
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == QLatin1Char('%') && i + 2 < stored.size()) {
            const int hi = HexValue(stored[i + 1]);
            const int lo = HexValue(stored[i + 2]);
            // Only codes up to 7F are decoded, the range EncodeName produces; "%E9" is left alone.
            if (hi >= 0 && lo >= 0 && hi < 8) {
                out += QChar(hi * 16 + lo);
                // Steps over the digits, so a decoded percent sign is not read again: "%253D"
                // becomes "%3D", not an equals sign.
                i += 2;
                continue;
            }
        }
        out += stored[i];
    }
    return out;
}
