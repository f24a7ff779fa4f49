/*
 * Decides whether a navigation has arrived at the redirect address and takes the name=value pairs
 * of the answer out of its URL. The constructor of TRedirectAnswer splits the text once into a
 * list, and Has, Raw and Value then search that list. Values stay encoded until Value decodes
 * them.
 */
#include "identity/flSignInAnswer.h"

#include "platform/flUrlEncoding.h"

#include <QUrl>

#include <algorithm>

namespace {

int EffectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // A missing port becomes the scheme's default, so https without a port equals https with 443.
    // With another scheme a missing port counts as -1 on both sides and still compares equal.
    const int byScheme = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    return url.port(byScheme);
}

} // namespace

bool SameRedirectTarget(const QUrl& url, const QUrl& redirect)
{
    auto path = [](const QUrl& u) { return u.path().isEmpty() ? QStringLiteral("/") : u.path(); };
    return url.isValid() && redirect.isValid() &&
           url.scheme().compare(redirect.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(redirect.host(), Qt::CaseInsensitive) == 0 && EffectivePort(url) == EffectivePort(redirect) &&
           path(url) == path(redirect);
}

TRedirectAnswer::TRedirectAnswer(const QUrl& url)
{
    // Only the text after the later of the first "?" and the first "#" holds the answer.
    const QString address = url.toString(QUrl::FullyEncoded);
    const qsizetype at = std::max(address.indexOf(QLatin1Char('?')), address.indexOf(QLatin1Char('#')));
    const QString text = at < 0 ? address : address.mid(at + 1);
    for (const QString& pair : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        // A pair without "=" is kept as a name with a null value, so Has finds it although Raw and
        // Value give an empty string.
        FPairs.append({fl::FormUrlDecode(eq < 0 ? pair : pair.left(eq)), eq < 0 ? QString() : pair.mid(eq + 1)});
    }
}

bool TRedirectAnswer::Has(const QString& name) const
{
    for (const auto& p : FPairs)
        if (p.first == name) return true;
    return false;
}

QString TRedirectAnswer::Raw(const QString& name) const
{
    // Searched from the back: for "a=1&a=2" the result is "2".
    for (auto p = FPairs.crbegin(); p != FPairs.crend(); ++p)
        if (p->first == name) return p->second;
    return QString();
}

QString TRedirectAnswer::Value(const QString& name) const
{
    return fl::FormUrlDecode(Raw(name));
}

QString SignInFormEncode(const QString& text)
{
    return fl::FormUrlEncode(text, "-._~");
}
