#include "platform/flAnsi.h"

#include <atomic>

namespace fl {
namespace {

std::atomic<int> g_codePage{kDefaultAnsiCodePage};

// Bytes 0x80..0x9F of Windows-1252. The five unassigned bytes map to the C1 controls of the same
// value, as Windows converts them, so every byte survives a round trip.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char Cp1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

QByteArray Narrow(QStringView text, int codePage)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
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
        d[i] = (cp1252 && b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return out;
}

} // namespace fl
