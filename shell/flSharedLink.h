#pragma once
// Shared-link addresses of the enterprise server ("fl-server://" host [":" port] "/shared/"
// action "/" link id) and what the client does with one: a pure parser and decision, so that a
// link never signs on to another server without the user's word.
#include <QString>

struct TSharedLinkAddress {
    QString Host;
    int Port = 0;
    QString Action; // "open" or "approve" (any case); anything else is refused later
    QString LinkId;
};

// False for anything that is not such an address: no scheme, no "/shared/", an empty host or
// link id, a port that is no number in 1 to 65535 or longer than five characters. A missing port
// is the default port.
bool ParseSharedLink(const QString& link, int defaultPort, TSharedLinkAddress& out);

enum TSharedLinkVerdict {
    slRefuse, // the invalid-parameter error
    slAsk,    // another server than the configured one while not signed on: the user decides
    slSignOn, // sign on to the link's server first (then keep it when still not signed on)
    slAct,    // signed on to the link's server: open or approve
};

struct TSharedLinkState {
    bool SignedOn = false;
    QString ServerAddress; // the "ServerAddress" option
    int ServerPort = 0;    // the "ServerPort" option
    int SignOnMode = 0;    // "SignOnMode": 1 and 4 need a typed password
};

struct TSharedLinkDecision {
    TSharedLinkVerdict Verdict = slRefuse;
    TSharedLinkAddress Link;
    bool PressSignOn = false; // press the sign-in button (not for modes 1 and 4)
};

TSharedLinkDecision DecideSharedLink(const QString& link, const TSharedLinkState& state);
// The user's answer to slAsk: sign on, or refuse.
TSharedLinkDecision ConfirmSharedLinkSignOn(TSharedLinkDecision asked, bool confirmed);
