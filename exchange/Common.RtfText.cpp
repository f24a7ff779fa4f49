#include "exchange/Common.RtfText.h"

#include "platform/flAnsi.h"

#include <QSet>

#include <vector>

namespace {

// The state of one group. An inner group starts with its outer group's values, so skipping reaches
// nested groups, and the outer values come back at the closing brace.
struct GroupState {
    bool skip = false;
    int uc = 1; // characters to skip behind \uN
};

bool IsAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Takes ASCII digits only, unlike QChar::isDigit, so digits of other scripts stay text.
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

int HexValue(QChar c)
{
    if (IsDigit(c))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// Control words whose group holds no body text; meeting one sets the skip flag for the rest of
// that group.
const QSet<QString>& SkippedDestinations()
{
    static const QSet<QString> names = {
        QStringLiteral("fonttbl"),    QStringLiteral("colortbl"),   QStringLiteral("stylesheet"),
        QStringLiteral("info"),       QStringLiteral("pict"),       QStringLiteral("object"),
        QStringLiteral("header"),     QStringLiteral("footer"),     QStringLiteral("headerl"),
        QStringLiteral("headerr"),    QStringLiteral("footerl"),    QStringLiteral("footerr"),
        QStringLiteral("listtable"),  QStringLiteral("listoverridetable"), QStringLiteral("rsidtbl"),
        QStringLiteral("generator"),  QStringLiteral("themedata"), QStringLiteral("colorschememapping"),
        QStringLiteral("latentstyles"), QStringLiteral("datastore"), QStringLiteral("xmlnstbl"),
        QStringLiteral("filetbl"),    QStringLiteral("revtbl"),     QStringLiteral("fldinst"),
        QStringLiteral("bkmkstart"),  QStringLiteral("bkmkend"),    QStringLiteral("footnote")};
    return names;
}

} // namespace

QString RtfToPlainText(const QString& rtf)
{
    if (!rtf.startsWith(QLatin1String("{\\rtf")))
        return rtf;
    QString out;
    std::vector<GroupState> stack;
    GroupState state;
    int pendingSkip = 0; // fallback characters still to drop behind \uN
    const qsizetype n = rtf.size();
    qsizetype i = 0;
    auto put = [&](QChar c) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!state.skip)
            out += c;
    };
    while (i < n) {
        const QChar c = rtf.at(i);
        if (c == QLatin1Char('{')) {
            stack.push_back(state);
            // A fallback does not reach across a brace, so the pending count ends here.
            pendingSkip = 0;
            ++i;
            continue;
        }
        if (c == QLatin1Char('}')) {
            // A surplus closing brace finds the stack empty and leaves the state as it is.
            if (!stack.empty()) {
                state = stack.back();
                stack.pop_back();
            }
            pendingSkip = 0;
            ++i;
            continue;
        }
        // Bare line ends are layout of the RTF source and give no text.
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            ++i;
            continue;
        }
        if (c != QLatin1Char('\\')) {
            put(c);
            ++i;
            continue;
        }
        // A control symbol or word.
        ++i;
        if (i >= n)
            break;
        const QChar s = rtf.at(i);
        if (!IsAsciiLetter(s)) {
            ++i;
            if (s == QLatin1Char('\\') || s == QLatin1Char('{') || s == QLatin1Char('}')) {
                put(s);
            } else if (s == QLatin1Char('\'')) {
                // \'e9 gives 14 * 16 + 9 = 233, one byte for the ANSI code page. Without two hex
                // digits the symbol is dropped and what follows is read as text.
                const int hi = i < n ? HexValue(rtf.at(i)) : -1;
                const int lo = i + 1 < n ? HexValue(rtf.at(i + 1)) : -1;
                if (hi >= 0 && lo >= 0) {
                    i += 2;
                    const QString ch = fl::FromAnsi(QByteArray(1, char(hi * 16 + lo)));
                    put(ch.at(0));
                }
            } else if (s == QLatin1Char('~')) {
                put(QChar(0x00A0));
            } else if (s == QLatin1Char('_')) {
                put(QChar(0x2011));
            } else if (s == QLatin1Char('*')) {
                // \* marks a destination that a reader may not know; its text is dropped up to the
                // end of the group.
                state.skip = true;
            } else if (s == QLatin1Char('\r') || s == QLatin1Char('\n')) {
                if (!state.skip)
                    out += QLatin1String("\r\n");
            }
            continue;
        }
        const qsizetype wordStart = i;
        while (i < n && IsAsciiLetter(rtf.at(i)) && i - wordStart < 32)
            ++i;
        const QString word = rtf.mid(wordStart, i - wordStart);
        bool hasParam = false;
        bool negative = false;
        long long param = 0;
        if (i < n && rtf.at(i) == QLatin1Char('-') && i + 1 < n && IsDigit(rtf.at(i + 1))) {
            negative = true;
            ++i;
        }
        int digits = 0;
        while (i < n && IsDigit(rtf.at(i))) {
            // Digits past the tenth are stepped over but not added, which keeps param far inside
            // the range of long long.
            if (digits < 10)
                param = param * 10 + (rtf.at(i).unicode() - '0');
            ++digits;
            ++i;
            hasParam = true;
        }
        if (negative)
            param = -param;
        // One blank behind a control word ends the word and is not text.
        if (i < n && rtf.at(i) == QLatin1Char(' '))
            ++i;
        if (word == QLatin1String("par") || word == QLatin1String("line")) {
            if (!state.skip)
                out += QLatin1String("\r\n");
        } else if (word == QLatin1String("tab")) {
            put(QLatin1Char('\t'));
        } else if (word == QLatin1String("uc") && hasParam) {
            state.uc = int(qBound(0LL, param, 16LL));
        } else if (word == QLatin1String("u") && hasParam) {
            long long v = param;
            if (v < 0)
                v += 65536;
            if (v >= 0 && v <= 0xFFFF && !state.skip)
                out += QChar(char16_t(v));
            pendingSkip = state.uc;
        } else if (word == QLatin1String("emdash")) {
            put(QChar(0x2014));
        } else if (word == QLatin1String("endash")) {
            put(QChar(0x2013));
        } else if (word == QLatin1String("bullet")) {
            put(QChar(0x2022));
        } else if (word == QLatin1String("lquote")) {
            put(QChar(0x2018));
        } else if (word == QLatin1String("rquote")) {
            put(QChar(0x2019));
        } else if (word == QLatin1String("ldblquote")) {
            put(QChar(0x201C));
        } else if (word == QLatin1String("rdblquote")) {
            put(QChar(0x201D));
        } else if (SkippedDestinations().contains(word)) {
            state.skip = true;
        }
    }
    // The closing paragraph mark of the last paragraph adds no line of its own.
    while (out.endsWith(QLatin1String("\r\n")))
        out.chop(2);
    return out;
}
