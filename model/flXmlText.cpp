/*
 * Appends text to a byte buffer as UTF-8 and wraps it into XML elements and attributes. Append
 * converts UTF-16 in one pass: it copies stretches of ASCII in bulk and hands other characters to
 * PutCodePoint. The element and attribute writers pass lambdas to the header's templates, which
 * place the tags or quotes around whatever the lambda appends to the same buffer. The last two
 * functions run a whole buffer through zlib streams.
 */
#include "model/flXmlText.h"

#include "model/FileFunctions.h"
#include "model/flXmlParser.h"

namespace {

// The lead byte marks the sequence length and the following bytes carry six bits apiece: U+20AC
// becomes E2 82 AC.
inline void PutCodePoint(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out.append(static_cast<char>(c));
    } else if (c < 0x800) {
        const char b[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        out.append(b, 2);
    } else if (c < 0x10000) {
        const char b[3] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (c & 0x3F))};
        out.append(b, 3);
    } else {
        const char b[4] = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        out.append(b, 4);
    }
}

template <bool Escape>
void Append(QByteArray& out, QStringView text)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    // Start of the ASCII run not yet written; everything before it is already in out.
    qsizetype runStart = 0;
    auto flush = [&](qsizetype i) {
        if (i > runStart) {
            const qsizetype len = i - runStart;
            const qsizetype at = out.size();
            out.resize(at + len);
            char* d = out.data() + at;
            for (qsizetype k = 0; k < len; ++k) d[k] = static_cast<char>(s[runStart + k]);
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            // '>' has the highest code of the five characters, so the first comparison passes over
            // letters cheaply.
            if (Escape && c <= u'>' && (c == u'&' || c == u'<' || c == u'>' || c == u'\'' || c == u'"')) {
                flush(i);
                // The run restarts after the replaced character, so that the next flush does not
                // copy it as well.
                runStart = i + 1;
                switch (c) {
                case u'&': out.append("&amp;", 5); break;
                case u'<': out.append("&lt;", 4); break;
                case u'>': out.append("&gt;", 4); break;
                case u'\'': out.append("&apos;", 6); break;
                default: out.append("&quot;", 6); break;
                }
            }
            continue;
        }
        flush(i);
        char32_t cp = c;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra ++i skips the low
            // half.
            cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            cp = 0xFFFD;
        }
        PutCodePoint(out, cp);
        runStart = i + 1;
    }
    // Writes the run that reaches the end of the text; without it trailing ASCII would be lost.
    flush(n);
}

} // namespace

void AppendUtf8Text(QByteArray& out, QStringView text)
{
    Append<false>(out, text);
}

void AppendUtf8Escaped(QByteArray& out, QStringView text)
{
    Append<true>(out, XmlTrimmed(text));
}

void AppendTextElement(QByteArray& out, const char* name, QStringView text)
{
    AppendElement(out, name, [&] { AppendUtf8Escaped(out, text); });
}

void AppendIntElement(QByteArray& out, const char* name, qint64 value)
{
    // Digits and a minus sign need no escaping, so the number goes in directly.
    AppendElement(out, name, [&] { out.append(QByteArray::number(value)); });
}

void AppendDateElement(QByteArray& out, const char* name, double value)
{
    AppendElement(out, name, [&] { AppendUtf8Text(out, DateTimeToXml(value)); });
}

void AppendEscapedAttribute(QByteArray& out, const char* name, QStringView value)
{
    AppendAttribute(out, name, [&] { AppendUtf8Escaped(out, value); });
}

QByteArray CompressBytes(const QByteArray& data)
{
    return StreamBytes(data, [](QIODevice& source, QIODevice& dest) { CompressStream(source, dest, {}, 1); });
}

QByteArray DecompressBytes(const QByteArray& data)
{
    return StreamBytes(data, [](QIODevice& source, QIODevice& dest) { DecompressStream(source, dest); });
}
