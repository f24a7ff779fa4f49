#pragma once
// Search expressions: the text typed into a search field, read as words and quoted phrases joined
// by AND, OR and NOT (AND binding first) and field-qualified terms ("date:", "edate:", "size:",
// "type:") with "<", ">" and ".." ranges, matched against one entry or folder at a time.
#include "model/flInfoItems.h"
#include "model/flProtectedValues.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TQOperator : int32_t { qoAND, qoOR, qoNOT };
enum TQRelation : int32_t { qrContain, qrLess, qrGreater, qrIn };
enum TQType : int32_t { qtText, qtCDate, qtEDate, qtSize, qtType };

// One term of a query. QOperator joins it to the terms before it.
struct TQTerm {
    TQOperator QOperator = qoAND;
    TQRelation QRelation = qrContain;
    TQType QType = qtText;
    QString Data1; // the value, or the lower bound of a range
    QString Data2; // the upper bound of a range
};

// Reads a date as a user types it in a search: the locale's short date format (one- or two-digit
// day and month; a two-digit year within 50 years of today) with an optional time in the locale's
// short or long form or as H:m[:s], or an ISO 8601 date or date-time. Local time.
bool TryStrToSearchDate(const QString& text, TDateTime& value);

// Parses a query once; IsMatch then tests entries. Keeps no reference to a database. One caller
// at a time: matching reuses scratch space (decrypted texts are wiped after every entry).
class TSearchEntryEngine {
public:
    explicit TSearchEntryEngine(const QString& AQuery = QString());
    ~TSearchEntryEngine();
    TSearchEntryEngine(const TSearchEntryEngine&) = delete;
    TSearchEntryEngine& operator=(const TSearchEntryEngine&) = delete;

    // Replaces the terms with those of the query. Never fails.
    void Parse(const QString& AQuery);
    // True when the entry or folder matches; false without terms. Never raises.
    bool IsMatch(const TInfo2Item* AEntry) const;

    const std::vector<TQTerm>& Terms() const { return FTerms; }
    int Count() const { return static_cast<int>(FTerms.size()); }

private:
    enum class TResult : uint8_t { False, True, Failed };
    // A term made ready for matching: values converted once per query.
    struct TPrepared {
        std::u16string Needle; // folded text of a text term
        double Low = 0, High = 0;
        bool Valid = false;    // the values read as dates or numbers
        uint16_t TypeMask = 0; // kinds (bit = kind, bit 14 = folder) whose name holds the value
    };
    // Texts that need decrypting, read at most once per entry.
    enum TPlainSlot { psLogin, psURL, psComment, psInfo, psCount };

    void Prepare(const TQTerm& term, TPrepared& prepared) const;
    bool TermValue(size_t index, const TInfo2Item& entry) const;
    TResult Evaluate(size_t index, const TInfo2Item& entry) const;
    TResult MatchText(const std::u16string& needle, const TInfo2Item& entry) const;
    bool PlainContains(TPlainSlot slot, const TInfo2Item& entry, const std::u16string& needle) const;
    const TInfo2Item& EffectiveOf(const TInfo2Item& entry) const;

    std::vector<TQTerm> FTerms;
    std::vector<TPrepared> FPrepared;

    // Per-entry scratch of IsMatch.
    mutable std::unique_ptr<TProtectedValueReader> FReader;
    mutable TPlainText FPlain[psCount];
    mutable uint8_t FPlainRead = 0;
    mutable const TInfo2Item* FEffective = nullptr;
};
