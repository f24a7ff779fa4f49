#pragma once
// A shared link: one entry of a server database handed out for a limited time, with its XML form
// as the server exchanges it and the status rule the client applies to a fetched copy.
#include "model/flInfoItems.h"
#include "platform/flDateTime.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class QDomElement;

enum TSharedLinkType : uint8_t { sltEntry, sltText, sltFile };
enum TSharedLinkProtocol : uint8_t { slpHttps, slpFlServer };
enum TSharedLinkStatus : uint8_t {
    slsPending, slsPendingApproval, slsApproved, slsAvailable, slsConsumed, slsRejected, slsRevoked, slsExpired
};

// Option bit: a one-time code is required to open the link.
constexpr int32_t kSharedLinkNeedsCode = 1;

// "https" / "fl-server", indexed by the protocol.
QString SharedLinkProtocolName(TSharedLinkProtocol AProto);

class TSharedLink {
public:
    QString ID;
    QString UUIA;
    QString UUID;
    TSharedLinkType Type = sltEntry;
    QString Author;
    QString DBID;
    QString EntryID;
    TDateTime Created = 0;
    TDateTime Expires = 0;
    int32_t AccessMax = 1;
    int32_t AccessCount = 0;
    QString Data;
    bool IncludeTOTP = true;
    TSharedLinkProtocol Proto = slpHttps;
    TInfoClass InfoClass = icPassword;
    QString Scope;
    QString Approvers;
    TSharedLinkStatus Status = slsPending;
    QString Notes;
    int32_t Options = 0;
    int32_t QuorumN = 1;
    bool ApprovalRequired = false;
    int32_t QuorumM = 2;
    QString DBName;
    QString EntryUser;
    QString EntryPath;
    QStringList ApprovedBy;
    QStringList RejectedBy;
    // Client side only: the approving supervisor's answer.
    bool IsApproved = false;
    int32_t ExtendMinutes = 0;

    void AssignTo(TSharedLink& ADest) const;
    // Writes the attributes and child elements onto AItem.
    void SaveToXML(QDomElement& AItem) const;
    // Reads every item; a missing one gives 0, false or empty, AccessMax 1.
    void LoadFromXML(const QDomElement& AItem);
    // Consumed once no opening is left; expired past Expires only from pending or available.
    void UpdateStatus(TDateTime ANow);
    void UpdateStatus() { UpdateStatus(fl::Now()); }
};

// The link of a fetch reply's XML text (its root element); raises "The shared secret could not
// be read." when the text is no XML document.
std::unique_ptr<TSharedLink> SharedLinkFromXml(const QString& text);
