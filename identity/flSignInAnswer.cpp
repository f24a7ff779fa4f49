#include "identity/flSignInAnswer.h"

#include "platform/flUrlEncoding.h"

#include <QUrl>

namespace {

int EffectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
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
    for (const QString& part : {url.query(QUrl::FullyEncoded), url.fragment(QUrl::FullyEncoded)}) {
        for (const QString& pair : part.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            FPairs.append({fl::FormUrlDecode(eq < 0 ? pair : pair.left(eq)), eq < 0 ? QString() : pair.mid(eq + 1)});
        }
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
