// Reply bodies of the enterprise server past the frame: byte 0 picks the reply's code and byte 1
// its result (each counted from "A"), the rest are its text, data and second data buffers, separated by the bytes 00 FE 00.
// The packet goes to the manager's dispatcher as a decoded frame would (database lists into the
// directory, the user record of a sign-on with its passkeys, the revealed shared entry, server
// information, account replies); a fetched shared link is read from what the dispatcher kept, the
// way the fetch reads it. The dispatcher never raises; the directory finds every id it holds; a
// link read once writes and reads back to the same XML.
#include "FuzzManager.h"
#include "FuzzSupport.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "server/flSharedLinks.h"

#include <QDomDocument>

using namespace fl::server;

// The manager expands stored paths, which changes the working folder.
FL_FUZZ_ABSOLUTE_PATHS()

namespace {

QString LinkXml(const TSharedLink& link)
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("FLServerInfo"));
    doc.appendChild(root);
    link.SaveToXML(root);
    return doc.toString(-1);
}

} // namespace

FL_FUZZ_TARGET(serverreply)
{
    if (size < 2) return 0;
    static const uint32_t kCodes[] = {csGetServerDatabases, csServerDatabasesChanged, csSignOnPassword, csSignOnSspiNext,
                                      csSignOnAzure,        csOpenSharedSecret,       csCanOpenSharedSecret,
                                      csCanApproveSharedSecret, csServerInfo,         csGetFile,
                                      csRequestLocalPolicy, csCreatePasskey2,         csSignOnPasskeyChallenge,
                                      csKeyAgreement1,      csLockItem};
    static const uint32_t kResults[] = {csrOk, csrOk, csrOk, csrNeedsCode, csrNeedsEnrolment, csrPasswordChange,
                                        csrNeedsPasskeyRegistration, csrNeedsPasskeyAssertion, 2, 4};
    const uint32_t code = kCodes[uint8_t(data[0] - 'A') % std::size(kCodes)];
    static const QByteArray kSeparator("\0\xfe\0", 3);
    const QByteArray rest = fl::fuzz::Bytes(data + 2, size - 2);
    QList<QByteArray> parts;
    qsizetype from = 0;
    for (int i = 0; i < 2; ++i) {
        const qsizetype at = rest.indexOf(kSeparator, from);
        if (at < 0) break;
        parts.append(rest.mid(from, at - from));
        from = at + kSeparator.size();
    }
    parts.append(rest.mid(from));
    while (parts.size() < 3) parts.append(QByteArray());

    TCSDataPacket packet;
    packet.dwRequestType = code;
    packet.dwResult = kResults[uint8_t(data[1] - 'A') % std::size(kResults)];
    packet.SetPacketText(QString::fromUtf8(parts[0]));
    packet.SetPacketData(parts[1]);
    packet.SetPacketData2(parts[2]);

    // One manager for the run: making one takes far longer than a dispatch. Every reply this
    // target sends replaces what an earlier one left in it.
    static fl::fuzz::TDispatchManager& manager = *new fl::fuzz::TDispatchManager;
    TfrmManager* m = manager.Manager();
    if (!m) return 0;
    const fl::fuzz::TResetAfterInput reset{manager};
    m->ClearSharedSecret();
    manager.Dispatch(packet);
    fl::fuzz::CheckDirectory(FLServerData());
    (void)FLServerData().UserOrGroupNames(QString::fromUtf8(parts[0]));

    // Results that interrupt a sign-on end the dispatch before the reply is kept.
    const bool kept = packet.dwResult != csrNeedsCode && packet.dwResult != csrNeedsEnrolment &&
                      packet.dwResult != csrNeedsPasskeyRegistration && packet.dwResult != csrNeedsPasskeyAssertion;
    if ((code == csCanOpenSharedSecret || code == csCanApproveSharedSecret) && kept && !m->Client().LastServerData().isEmpty()) {
        std::unique_ptr<TSharedLink> link;
        try {
            link = SharedLinkFromXml(m->Client().LastServerData());
        } catch (const Exception&) {
            return 0;
        }
        const QString once = LinkXml(*link);
        fl::fuzz::Check(LinkXml(*SharedLinkFromXml(once)) == once);
        link->UpdateStatus(45000.5);
    }
    return 0;
}
