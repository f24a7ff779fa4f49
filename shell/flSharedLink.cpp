/*
 * Takes a link apart and weighs it against the sign-on state. DecideSharedLink parses first, so a
 * malformed link keeps the default slRefuse; a slAsk verdict then goes through
 * ConfirmSharedLinkSignOn with the user's answer. Nothing here signs on or keeps state.
 */
#include "shell/flSharedLink.h"

#include <QStringList>

bool ParseSharedLink(const QString& link, int defaultPort, TSharedLinkAddress& out)
{
    out = TSharedLinkAddress();
    const QString scheme = QStringLiteral("fl-server://");
    if (!link.startsWith(scheme, Qt::CaseInsensitive)) return false;
    // Empty parts count, so a trailing slash makes five and is refused; "h:90/shared/open/7" gives
    // "h:90", "shared", "open", "7".
    const QStringList parts = link.mid(scheme.size()).split(QLatin1Char('/'));
    // host[:port] / "shared" / action / id
    if (parts.size() != 4 || parts[1].compare(QStringLiteral("shared"), Qt::CaseInsensitive) != 0) return false;
    const QString hostPort = parts[0];
    const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
    out.Host = colon < 0 ? hostPort : hostPort.left(colon);
    out.Port = defaultPort;
    if (colon >= 0) {
        const QString port = hostPort.mid(colon + 1);
        bool ok = false;
        const int value = port.toInt(&ok);
        // The length test also refuses zero padding: "000080" would convert to 80.
        if (port.size() > 5 || !ok || value < 1 || value > 65535) return false;
        out.Port = value;
    }
    out.Action = parts[2];
    out.LinkId = parts[3];
    // A host is a name or an address, never a place for markup or blanks.
    for (QChar c : out.Host)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_')))
            return false;
    return !out.Host.isEmpty() && !out.LinkId.isEmpty() && !out.Action.isEmpty();
}

TSharedLinkDecision DecideSharedLink(const QString& link, const TSharedLinkState& state)
{
    TSharedLinkDecision d;
    if (!ParseSharedLink(link, state.ServerPort, d.Link)) return d;
    // A link without a port took state.ServerPort in the parser, so its host alone decides.
    const bool sameServer =
        d.Link.Host.compare(state.ServerAddress, Qt::CaseInsensitive) == 0 && d.Link.Port == state.ServerPort;
    if (state.SignedOn) {
        d.Verdict = sameServer ? slAct : slRefuse;
        return d;
    }
    // Set for slAsk too, so that it is there once a yes makes it slSignOn.
    d.PressSignOn = state.SignOnMode != 1 && state.SignOnMode != 4;
    d.Verdict = sameServer ? slSignOn : slAsk;
    return d;
}

TSharedLinkDecision ConfirmSharedLinkSignOn(TSharedLinkDecision asked, bool confirmed)
{
    // Other verdicts pass unchanged: a yes cannot lift slRefuse.
    if (asked.Verdict == slAsk) asked.Verdict = confirmed ? slSignOn : slRefuse;
    return asked;
}
