/*
 * Converts between UTF-16 text and the bytes of one of three code pages. The overloads without a
 * code page read the process-wide setting at each call and pass it on, so a change affects later
 * calls only. UTF-8 goes through Qt, the single-byte pages through loops here.
 */
#include "platform/flAnsi.h"
#include "platform/flAnsiTable.h"

#include <atomic>

namespace fl {
namespace {

// Relaxed access is enough, as no other data depends on this number.
std::atomic<int> g_codePage{kDefaultAnsiCodePage};

using flcore::Cp1252Byte;

QByteArray Narrow(QStringView text, int codePage)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        // A surrogate pair is joined first, so an emoji becomes one "?" and not two. A lone
        // surrogate passes as it is and ends as "?".
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (codePage == 28591)
            out.append(c <= 0xFF ? static_cast<char>(c) : '?');
        else
            out.append(Cp1252Byte(c));
    }
    return out;
}

} // namespace

bool IsAnsiCodePageSupported(int codePage)
{
    return codePage == 1252 || codePage == 28591 || codePage == 65001;
}

int AnsiCodePage() { return g_codePage.load(std::memory_order_relaxed); }

bool SetAnsiCodePage(int codePage)
{
    if (!IsAnsiCodePageSupported(codePage)) return false;
    g_codePage.store(codePage, std::memory_order_relaxed);
    return true;
}

QByteArray ToAnsi(QStringView text) { return ToAnsi(text, AnsiCodePage()); }
QString FromAnsi(QByteArrayView bytes) { return FromAnsi(bytes, AnsiCodePage()); }

QByteArray ToAnsi(QStringView text, int codePage)
{
    if (codePage == 65001) return text.toUtf8();
    // Any other number is treated as 1252, here and in FromAnsi.
    return Narrow(text, codePage == 28591 ? 28591 : 1252);
}

QString FromAnsi(QByteArrayView bytes, int codePage)
{
    if (codePage == 65001) return QString::fromUtf8(bytes);
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    const bool cp1252 = codePage != 28591;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // One byte gives exactly one UTF-16 unit, so the length set above fits.
        d[i] = cp1252 ? flcore::Cp1252Char(b) : char16_t(b);
    }
    return out;
}

} // namespace fl
