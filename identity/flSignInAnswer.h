#pragma once
// What the sign-in connectors share in reading the provider's answer at the redirect address and
// in writing their requests.
#include <QList>
#include <QPair>
#include <QString>

class QUrl;

// Whether a navigation reached the redirect address: scheme and host without regard to case, a
// port left out equal to the scheme's default one, an empty path equal to "/". Query and fragment
// do not count.
bool SameRedirectTarget(const QUrl& url, const QUrl& redirect);

// The name=value pairs of an answer at the redirect address, read after the later of the first "?"
// and the first "#" (so a fragment answer ignores the query before it). Names are decoded; values
// are kept as they came.
class TRedirectAnswer {
public:
    explicit TRedirectAnswer(const QUrl& url);
    bool Has(const QString& name) const;
    // The value as it came, and decoded; of the last pair of that name, empty when there is none.
    QString Raw(const QString& name) const;
    QString Value(const QString& name) const;

private:
    QList<QPair<QString, QString>> FPairs;
};

// Form encoding of request values: a blank becomes "+", everything outside the unreserved set
// "%XX" per byte of UTF-8.
QString SignInFormEncode(const QString& text);
