/*
 * Turns a typed query into terms and tests one entry at a time against them. Parse cuts the query
 * into FTerms and prepares a record in FPrepared for each, with a folded needle, numeric bounds or
 * a kind mask, so that matching does not convert them again. IsMatch joins the results of
 * TermValue, which calls Evaluate and, for text terms, MatchText and PlainContains. FEffective,
 * FPlain and FPlainRead hold what was looked up or decrypted for the current entry; IsMatch resets
 * them at its start and wipes the texts at its end.
 */
#include "model/flSearchEntry.h"

#include "model/flAttachments.h"

#include <QChar>
#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The name at position k decides bit k of TypeMask, and Evaluate picks the bit with
// int(InfoClass()), so the order here has to follow the values of TInfoClass.
constexpr const char16_t* kKindNames[kInfoClassCount] = {
    u"Password", u"CreditCard", u"License", u"Identity", u"Information", u"Banking", u"EncryptedFile",
    u"Document", u"RDP", u"PuTTy", u"TeamViewer", u"Certificate", u"Custom", u"Passkey"};
// The bit after the last kind stands for folders. TypeMask has 16 bits, so the kinds and this bit
// together must fit into them.
constexpr int kFolderBit = kInfoClassCount;

// ---- case-insensitive matching ----------------------------------------------------------------

struct AsciiUpper {
    char16_t v[128];
    constexpr AsciiUpper() : v{}
    {
        for (int i = 0; i < 128; ++i) v[i] = char16_t(i >= 'a' && i <= 'z' ? i - 32 : i);
    }
};
// Built at compile time: 'a' (97) maps to 'A' (65), and units other than a to z map to themselves.
// Index it only with units below 128.
constexpr AsciiUpper kAsciiUpper;

// Upper-cases the character at s[i] (a surrogate pair counts as one) into out; returns the units
// it took. Simple per-character mapping, so lengths never change and nothing is allocated.
inline int FoldAt(const char16_t* s, qsizetype i, qsizetype n, char16_t out[2])
{
    // The mapping is one to one: "ß" stays "ß" and does not become "SS". That is why a folded
    // needle can be compared with the text unit by unit.
    const char16_t c = s[i];
    if (c < 128) {
        out[0] = kAsciiUpper.v[c];
        return 1;
    }
    // The test i + 1 < n comes before s[i + 1] is read; a high surrogate at the very end falls
    // through to the last case and is kept unchanged.
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
        const char32_t u = QChar::toUpper(QChar::surrogateToUcs4(c, s[i + 1]));
        out[0] = QChar::highSurrogate(u);
        out[1] = QChar::lowSurrogate(u);
        return 2;
    }
    out[0] = QChar::isSurrogate(c) ? c : char16_t(QChar::toUpper(char32_t(c)));
    return 1;
}

// Folds a needle once per query, while ContainsFolded folds the searched text as it goes. Both use
// the same mapping, which is what makes them comparable.
std::u16string Fold(QStringView text)
{
    std::u16string out;
    out.reserve(size_t(text.size()));
    const auto* s = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < text.size();) {
        char16_t f[2];
        const int k = FoldAt(s, i, text.size(), f);
        out.append(f, size_t(k));
        i += k;
    }
    return out;
}

// Has to agree with FoldAt for units outside a surrogate pair, since needles are folded with
// FoldAt and the pairless scan compares with this function.
inline char16_t FoldUnit(char16_t c)
{
    if (c < 128)
        return kAsciiUpper.v[c];
    return QChar::isSurrogate(c) ? c : char16_t(QChar::toUpper(char32_t(c)));
}

// How a needle unit is looked for in the vector scan: ASCII letters through their lower-case
// form (c | 0x20 meets it only for the two ASCII cases), other units as they are; a unit beyond
// ASCII in the text is always a candidate, since it may fold to the needle's.
struct TScanUnit {
    // For a folded 'R' Lower is 'r' and CaseBit is 0x20, so both 'R' and 'r' pass. For '7' CaseBit
    // is 0 and no other ASCII unit passes.
    char16_t Lower;
    char16_t CaseBit;
    explicit TScanUnit(char16_t folded)
        : Lower(folded >= u'A' && folded <= u'Z' ? char16_t(folded | 0x20) : folded),
          CaseBit(folded >= u'A' && folded <= u'Z' ? 0x20 : 0)
    {
    }
    // May accept too much but must not miss a match: U+017F, the long s, folds to 'S' and would be
    // lost in an ASCII comparison. ContainsFolded compares the whole needle afterwards.
    bool Candidate(char16_t c) const { return c >= 128 || char16_t(c | CaseBit) == Lower; }
};

// The first index from i to last (inclusive) where the text may hold the needle's first unit,
// followed by its second when Two (then last + 1 is still inside the text); last + 1 for none.
template <bool Two>
qsizetype NextCandidate(const char16_t* s, qsizetype i, qsizetype last, const TScanUnit& u1, const TScanUnit& u2)
{
#ifdef __SSE2__
    // A unit is ASCII when no bit of 0xFF80 is set. The vector code applies the rule of
    // TScanUnit::Candidate to eight units at once, so a change to one needs the same change in the
    // other.
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const __m128i or1 = _mm_set1_epi16(short(u1.CaseBit)), want1 = _mm_set1_epi16(short(u1.Lower));
    const __m128i or2 = _mm_set1_epi16(short(u2.CaseBit)), want2 = _mm_set1_epi16(short(u2.Lower));
    auto candidates = [&](__m128i v, __m128i orBit, __m128i want) {
        const __m128i hit = _mm_cmpeq_epi16(_mm_or_si128(v, orBit), want);
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, high), zero);
        return _mm_or_si128(hit, _mm_xor_si128(ascii, _mm_set1_epi8(-1)));
    };
    // Runs only while i + 7 <= last. With Two the second load reaches s[i + 8], which is at most
    // s[last + 1] and so still inside the text.
    for (; last - i >= 7; i += 8) {
        __m128i c = candidates(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), or1, want1);
        if constexpr (Two)
            c = _mm_and_si128(c, candidates(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1)), or2, want2));
        // The byte mask has two bits per 16-bit unit, so the lowest set bit is halved: a first hit
        // in unit 3 sets bits 6 and 7, and 6 / 2 gives 3.
        if (const int bits = _mm_movemask_epi8(c))
            return i + __builtin_ctz(unsigned(bits)) / 2;
    }
#endif
    // Covers the last seven or fewer positions, or the whole range where SSE2 is not available.
    for (; i <= last; ++i)
        if (u1.Candidate(s[i]) && (!Two || u2.Candidate(s[i + 1])))
            return i;
    return last + 1;
}

// Whether the folded needle occurs in the text, folding the text as it goes.
bool ContainsFolded(QStringView text, const std::u16string& needle)
{
    const qsizetype n = text.size();
    const qsizetype m = qsizetype(needle.size());
    // An empty needle matches nothing, so a term without a value does not match every entry.
    // Folding keeps lengths, so a needle longer than the text cannot occur in it.
    if (m == 0 || m > n)
        return false;
    const auto* s = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* nd = needle.data();
    const char16_t first = nd[0];
    // The last index at which the needle still fits. With m > 1 the unit at last + 1 is therefore
    // inside the text, as NextCandidate<true> requires.
    const qsizetype last = n - m;
    // Pairs fold as pairs; without one in the needle a unit-wise fold gives the same answer,
    // since a surrogate can then never equal a needle unit.
    const bool pairs = std::any_of(needle.begin(), needle.end(), [](char16_t c) { return QChar::isSurrogate(c); });
    if (!pairs) {
        // For a needle of one unit u2 is a mere filler that NextCandidate<false> does not look at.
        const TScanUnit u1(first), u2(m > 1 ? nd[1] : first);
        auto next = [&](qsizetype from) {
            return m > 1 ? NextCandidate<true>(s, from, last, u1, u2) : NextCandidate<false>(s, from, last, u1, u2);
        };
        // A candidate is compared from its first unit, because units beyond ASCII were let through
        // unchecked. The search resumes at i + 1, so overlapping occurrences are not skipped.
        for (qsizetype i = next(0); i <= last; i = next(i + 1)) {
            qsizetype j = 0;
            while (j < m && FoldUnit(s[i + j]) == nd[j])
                ++j;
            if (j == m)
                return true;
        }
        return false;
    }
    for (qsizetype i = 0; i <= last; ++i) {
        char16_t f[2];
        int k = FoldAt(s, i, n, f);
        if (f[0] != first)
            continue;
        // pos walks the text and j the needle, both by whole characters. A pair that would run
        // past the needle's end fails the test j + t < m.
        qsizetype pos = i, j = 0;
        bool same = true;
        for (;;) {
            for (int t = 0; t < k && same; ++t)
                same = j + t < m && f[t] == nd[j + t];
            if (!same)
                break;
            j += k;
            pos += k;
            if (j >= m || pos >= n)
                break;
            k = FoldAt(s, pos, n, f);
        }
        // The inner loop also ends when the text runs out, so a match counts only if the whole
        // needle was used up.
        if (same && j >= m)
            return true;
    }
    return false;
}

// ---- tokens ---------------------------------------------------------------------------------

// Leading and trailing blanks and control characters go.
QString TrimToken(const QString& s)
{
    // Both loops stop when b meets e, so a token of nothing but blanks gives an empty string.
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

// ---- values -----------------------------------------------------------------------------------

// A locale format made lenient for typing: single digits for day, month, hour, minute and
// second are accepted, and the time-zone name is dropped.
QString LenientFormat(const QString& format)
{
    // "dd.MM.yyyy" becomes "d.M.yyyy", and "HH:mm:ss t" becomes "H:m:s". Only runs of exactly two
    // are shortened, so "MMM" and "dddd" keep their meaning; "yy" is left to TryStrToSearchDate.
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        // Inside quotes the run stays at 1, so literal text is copied character by character and a
        // quoted "t" is not dropped as a time zone.
        qsizetype run = 1;
        while (!quoted && i + run < format.size() && format.at(i + run) == c)
            ++run;
        if (!quoted && c == u't') {
            // time zone: not typed in a search
        } else if (!quoted && run == 2 && QStringLiteral("dMhHms").contains(c)) {
            out += c;
        } else {
            out += format.mid(i, run);
        }
        i += run;
    }
    return out.trimmed();
}

// Two-digit years within 50 years of the current one.
int WindowYear(int twoDigits)
{
    // If the current year is 2025, the threshold is 1975: 80 gives 1980, while 30 gives 1930,
    // which is below the threshold and becomes 2030. The results then span 1975 to 2074.
    const int threshold = QDate::currentDate().year() - 50;
    int year = twoDigits + threshold / 100 * 100;
    if (year < threshold)
        year += 100;
    return year;
}

// "size:>0x400" arrives here as "0x400" and gives 1024. A unit such as "KB" makes the text
// unreadable, and value is written only on success.
bool ReadInteger(const QString& text, double& value)
{
    const QString t = text.trimmed();
    bool ok = false;
    qlonglong v = 0;
    // Hexadecimal as "$1F" or "0x1F", else decimal with an optional sign.
    if (t.startsWith(u'$'))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (!ok)
        return false;
    value = double(v);
    return true;
}

} // namespace

// Tries each date form with each time form and takes the first that fits, then falls back to ISO
// 8601. value is written only on success.
bool TryStrToSearchDate(const QString& text, TDateTime& value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const QLocale locale;
    const QString shortDate = LenientFormat(locale.dateFormat(QLocale::ShortFormat));
    // A four-digit year form first; a format with a two-digit year also reads two digits.
    QStringList dateFormats;
    bool twoDigitForm = false;
    if (!shortDate.contains(QLatin1String("yyyy")) && shortDate.contains(QLatin1String("yy"))) {
        QString four = shortDate;
        four.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        // The order matters: index 1 is the two-digit form, and the test d == 1 below applies the
        // year window to that one alone.
        dateFormats << four << shortDate;
        twoDigitForm = true;
    } else {
        dateFormats << shortDate;
    }
    // The empty first entry lets a date without a time match.
    QStringList timeFormats{QString()};
    for (const QString& f : {LenientFormat(locale.timeFormat(QLocale::ShortFormat)),
                             LenientFormat(locale.timeFormat(QLocale::LongFormat)), QStringLiteral("H:m"),
                             QStringLiteral("H:m:s")}) {
        const QString tf = u' ' + f;
        if (!timeFormats.contains(tf))
            timeFormats << tf;
    }
    for (qsizetype d = 0; d < dateFormats.size(); ++d) {
        for (const QString& tf : timeFormats) {
            QDateTime dt = locale.toDateTime(t, dateFormats[d] + tf);
            if (!dt.isValid())
                continue;
            if (twoDigitForm && d == 1) {
                const QDate date = dt.date();
                // Only the last two digits of the parsed year are used; the century comes from
                // WindowYear.
                const QDate windowed(WindowYear(date.year() % 100), date.month(), date.day());
                if (!windowed.isValid())
                    continue;
                dt.setDate(windowed);
            }
            value = fl::QDateTimeToDateTime(dt);
            return true;
        }
    }
    // ISO 8601 in every locale, so a query can be written the same way everywhere.
    QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
    // startOfDay is used for a plain date because a day can begin later than midnight where the
    // clocks change.
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (d.isValid())
            dt = d.startOfDay();
    }
    if (!dt.isValid())
        return false;
    value = fl::QDateTimeToDateTime(dt);
    return true;
}

// ---- TSearchEntryEngine ---------------------------------------------------------------------

TSearchEntryEngine::TSearchEntryEngine(const QString& AQuery)
{
    if (!AQuery.isEmpty())
        Parse(AQuery);
}

TSearchEntryEngine::~TSearchEntryEngine() = default;

// Splits at blanks outside double quotes; the quote characters themselves are dropped and may
// stand inside a word. The query a "b c" OR type:pass gives three terms: a and b c joined by AND,
// then a type term with the value pass joined by OR.
void TSearchEntryEngine::Parse(const QString& AQuery)
{
    FTerms.clear();
    FPrepared.clear();
    TQOperator pending = qoAND;
    bool lastWasKeyword = false;

    auto endToken = [&](const QString& raw) {
        const QString token = TrimToken(raw);
        if (token.isEmpty())
            return;
        // A keyword applies to the next term only, after which the join falls back to AND. Of
        // several keywords in a row the last one counts.
        if (!lastWasKeyword)
            pending = qoAND;
        // Keywords only in upper case; quotes only group, so a quoted "AND" is one too.
        if (token == QLatin1String("OR") || token == QLatin1String("NOT") || token == QLatin1String("AND")) {
            pending = token == QLatin1String("OR") ? qoOR : token == QLatin1String("NOT") ? qoNOT : qoAND;
            lastWasKeyword = true;
            return;
        }
        TQTerm term;
        term.QOperator = pending;
        // The first colon splits the token. A prefix that is none of the four names leaves a text
        // term for what follows, so "foo:bar" looks for "bar".
        const qsizetype colon = token.indexOf(u':');
        if (colon < 0) {
            term.Data1 = token;
        } else {
            const QString field = TrimToken(token.left(colon));
            if (field.compare(QLatin1String("date"), Qt::CaseInsensitive) == 0)
                term.QType = qtCDate;
            else if (field.compare(QLatin1String("edate"), Qt::CaseInsensitive) == 0)
                term.QType = qtEDate;
            else if (field.compare(QLatin1String("size"), Qt::CaseInsensitive) == 0)
                term.QType = qtSize;
            else if (field.compare(QLatin1String("type"), Qt::CaseInsensitive) == 0)
                term.QType = qtType;
            const QString value = TrimToken(token.mid(colon + 1));
            term.Data1 = value;
            // Each test looks at the whole value; a later one overrides an earlier one.
            if (const qsizetype p = value.indexOf(u'<'); p >= 0) {
                term.QRelation = qrLess;
                term.Data1 = TrimToken(value.mid(p + 1));
            }
            if (const qsizetype p = value.indexOf(u'>'); p >= 0) {
                term.QRelation = qrGreater;
                term.Data1 = TrimToken(value.mid(p + 1));
            }
            // "1..5" puts "1" into Data1 and "5" into Data2.
            if (const qsizetype p = value.indexOf(QLatin1String("..")); p >= 0) {
                term.QRelation = qrIn;
                term.Data1 = TrimToken(value.left(p));
                term.Data2 = TrimToken(value.mid(p + 2));
            }
        }
        lastWasKeyword = false;
        FTerms.push_back(std::move(term));
    };

    QString token;
    bool quoted = false;
    for (const QChar c : AQuery) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u' ' && !quoted) {
            endToken(token);
            token.clear();
        } else {
            token += c;
        }
    }
    // The last token has no blank behind it to end it. An unclosed quote also ends here.
    endToken(token);

    // FPrepared[i] belongs to FTerms[i]; Evaluate uses one index for both.
    FPrepared.resize(FTerms.size());
    for (size_t i = 0; i < FTerms.size(); ++i)
        Prepare(FTerms[i], FPrepared[i]);
}

void TSearchEntryEngine::Prepare(const TQTerm& term, TPrepared& prepared) const
{
    switch (term.QType) {
    case qtText:
        prepared.Needle = Fold(term.Data1);
        break;
    case qtCDate:
    case qtEDate:
        // A term without a relation counts as valid although nothing is read: Evaluate then gives
        // False and not Failed, and NOT can turn that into true. The second value is read only for
        // a range.
        prepared.Valid = term.QRelation == qrContain || (TryStrToSearchDate(term.Data1, prepared.Low) &&
                                                         (term.QRelation != qrIn || TryStrToSearchDate(term.Data2, prepared.High)));
        break;
    case qtSize:
        prepared.Valid = term.QRelation == qrContain || (ReadInteger(term.Data1, prepared.Low) &&
                                                         (term.QRelation != qrIn || ReadInteger(term.Data2, prepared.High)));
        break;
    case qtType: {
        const std::u16string needle = Fold(term.Data1);
        for (int k = 0; k <= kInfoClassCount; ++k) {
            // "pass" occurs in "Password" (bit 0) and "Passkey" (bit 13), which gives the mask
            // 0x2001. An empty value sets no bit.
            const QStringView name = k == kFolderBit ? QStringView(u"folder") : QStringView(kKindNames[k]);
            if (ContainsFolded(name, needle))
                prepared.TypeMask |= uint16_t(1u << k);
        }
        break;
    }
    }
}

bool TSearchEntryEngine::IsMatch(const TInfo2Item* AEntry) const
{
    if (FTerms.empty() || !AEntry)
        return false;
    const TInfo2Item& entry = *AEntry;
    // Reset first, because both describe the entry they were filled for.
    FEffective = nullptr;
    FPlainRead = 0;
    // (t0 AND t1 ...) OR (group) OR (group) ...: once true at an OR, it stays true.
    bool result = TermValue(0, entry);
    size_t i = 1;
    const size_t n = FTerms.size();
    while (i < n) {
        // AND and NOT terms narrow the running result. Once it is false, the short circuit spares
        // the decryption that further terms might need.
        if (FTerms[i].QOperator != qoOR) {
            result = result && TermValue(i, entry);
            ++i;
            continue;
        }
        if (result)
            break;
        // result is false here: result OR group is the group.
        bool group = TermValue(i, entry);
        // Leaves i at the next OR or at the end. For a b OR c d, a false "a b" makes the result
        // that of "c d".
        for (++i; i < n && FTerms[i].QOperator != qoOR; ++i)
            group = group && TermValue(i, entry);
        result = group;
    }
    // Only slots marked as read are wiped; FReader itself is kept for the next entry.
    for (int s = 0; s < psCount; ++s)
        if (FPlainRead & (1u << s))
            FPlain[s].Wipe();
    FPlainRead = 0;
    FEffective = nullptr;
    return result;
}

bool TSearchEntryEngine::TermValue(size_t index, const TInfo2Item& entry) const
{
    // Starts as Failed, so an exception in Evaluate counts as a failed term and does not leave
    // IsMatch.
    TResult r = TResult::Failed;
    try {
        r = Evaluate(index, entry);
    } catch (...) {
    }
    // A failed term stays false, also under NOT.
    if (r == TResult::Failed)
        return false;
    // Works as an exclusive or: under NOT, True gives false and False gives true.
    return (r == TResult::True) != (FTerms[index].QOperator == qoNOT);
}

TSearchEntryEngine::TResult TSearchEntryEngine::Evaluate(size_t index, const TInfo2Item& entry) const
{
    const TQTerm& term = FTerms[index];
    const TPrepared& p = FPrepared[index];
    // "<" and ">" leave the bound out, ".." includes both ends: size:10..20 matches 10 and 20 but
    // not 21.
    auto compare = [&](double v) {
        if (!p.Valid)
            return TResult::Failed;
        switch (term.QRelation) {
        case qrLess:
            return v < p.Low ? TResult::True : TResult::False;
        case qrGreater:
            return p.Low < v ? TResult::True : TResult::False;
        case qrIn:
            return p.Low <= v && v <= p.High ? TResult::True : TResult::False;
        case qrContain:
            break;
        }
        return TResult::False;
    };
    switch (term.QType) {
    case qtText:
        return MatchText(p.Needle, entry);
    case qtCDate:
        return compare(entry.CDate());
    case qtEDate:
        return compare(entry.EDate());
    case qtSize:
        // An entry without attachments has size 0, so "size:<1" finds it.
        return compare(entry.AttachmentsCount() ? double(entry.Attachments().TotalSize()) : 0.0);
    case qtType: {
        // A folder is tested by the folder bit, whatever its InfoClass says.
        const int bit = entry.IsGroup() ? kFolderBit : int(entry.InfoClass());
        if (bit < 0 || bit > kFolderBit)
            return TResult::Failed;
        return (p.TypeMask >> bit) & 1u ? TResult::True : TResult::False;
    }
    }
    return TResult::Failed;
}

// Gives the entry itself or, for a link, its master. The cached pointer is valid only within one
// IsMatch call.
const TInfo2Item& TSearchEntryEngine::EffectiveOf(const TInfo2Item& entry) const
{
    // A link's master is looked up across the database: once per entry.
    if (!FEffective)
        FEffective = entry.IsLink() ? entry.Effective() : &entry;
    return *FEffective;
}

// Decrypts a slot on first use and searches the kept text on later calls, so several text terms
// share one read. Login and the information text come from the effective entry, URL and comment
// from the entry itself.
bool TSearchEntryEngine::PlainContains(TPlainSlot slot, const TInfo2Item& entry, const std::u16string& needle) const
{
    TPlainText& plain = FPlain[slot];
    if (!(FPlainRead & (1u << slot))) {
        const TInfo2Item& effective = EffectiveOf(entry);
        // The stored forms are read where the item keeps them; a copy only for one kept as UTF-16.
        QAnyStringView stored;
        // Has to live until the read below is done, since stored may only be a view of it.
        QString copy;
        TKey128 key;
        bool keyed = false;
        auto inPlace = [&](const TInfo2Item& item, TStoredTexts::TSlot s, QString (TInfo2Item::*get)() const) {
            QLatin1StringView text;
            if (item.StoredInPlace(s, text)) {
                stored = text;
            } else {
                copy = (item.*get)();
                stored = copy;
            }
        };
        switch (slot) {
        case psLogin:
            inPlace(effective, TStoredTexts::tsLogin, &TInfo2Item::StoredLogin);
            break;
        case psURL:
            inPlace(entry, TStoredTexts::tsURL, &TInfo2Item::StoredURL);
            break;
        case psComment:
            inPlace(entry, TStoredTexts::tsComment, &TInfo2Item::StoredComment);
            break;
        case psInfo:
            // Needs at least one field; MatchText checks that before it asks for this slot.
            stored = effective.Fields()[0]->StoredValue();
            keyed = effective.FieldSecondKey(key);
            break;
        case psCount:
            return false;
        }
        // Set before the read, so IsMatch wipes the slot even if Read throws halfway.
        FPlainRead |= uint8_t(1u << slot);
        if (stored.isEmpty()) {
            plain.Wipe();
        } else {
            // Created on first need, so a query that does not reach an encrypted text does without
            // it.
            if (!FReader)
                FReader = std::make_unique<TProtectedValueReader>();
            FReader->Read(stored, keyed ? &key : nullptr, plain);
        }
        if (keyed)
            WipeKey128(key);
    }
    return ContainsFolded(plain.View(), needle);
}

TSearchEntryEngine::TResult TSearchEntryEngine::MatchText(const std::u16string& needle, const TInfo2Item& entry) const
{
    if (needle.empty())
        return TResult::False;
    // Plain texts first, the ones that need decrypting last.
    if (ContainsFolded(entry.ID(), needle) || ContainsFolded(entry.Category(), needle) ||
        ContainsFolded(entry.Tags(), needle))
        return TResult::True;
    // Field names are searched for these two kinds only. Field values are not searched, apart from
    // the first field of icInformation below.
    const TInfoClass kind = entry.InfoClass();
    if (kind == icPassword || kind == icCustom) {
        for (const auto& field : EffectiveOf(entry).Fields())
            if (ContainsFolded(field->Name(), needle))
                return TResult::True;
    }
    if (PlainContains(psLogin, entry, needle) || PlainContains(psURL, entry, needle) ||
        PlainContains(psComment, entry, needle))
        return TResult::True;
    if (kind == icInformation) {
        // With no field there is nothing to read; Failed keeps the term false under NOT as well.
        if (EffectiveOf(entry).Fields().Count() == 0)
            return TResult::Failed;
        return PlainContains(psInfo, entry, needle) ? TResult::True : TResult::False;
    }
    return TResult::False;
}
