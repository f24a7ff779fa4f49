// The fake server's account requests: the password change (0x19082), the local policy (0x19501)
// and the passkeys of a user (0x1965A, 0x1965B, 0x1965E).
#include "FakeEnterpriseServer.h"

#include "model/flProtectedValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <cstring>

namespace fltest {

// Held through FAccount, which stays null until a setter or the first account request creates it.
// Readers treat null as no data. The methods here touch these fields only while holding FMutex.
struct FakeEnterpriseServer::Account {
    QByteArray PolicyToken;
    double PolicyStamp = 0;
    // An empty container means no policy is set, and 0x19501 then answers 20.
    QByteArray Policy;
    // Each element is one credential as JSON bytes. Removal parses it again to compare its "id".
    std::map<QByteArray, std::vector<QByteArray>> Passkeys; // by user id
    // When empty, 0x1965A builds default options from the user in the request.
    QByteArray PasskeyOptions;
};

namespace {

// Builds a whole new reply, so assigning it drops what the reply held before. Data must therefore
// be set after the call.
FakeReply Result(uint32_t result, const QByteArray& text = QByteArray())
{
    FakeReply r;
    r.Packet.Result = result;
    r.Packet.Text = text;
    return r;
}

} // namespace

// The three values change under one lock, so a request cannot see a new container with an old
// token or stamp.
void FakeEnterpriseServer::SetPolicy(const QByteArray& token, double timeStamp, const QByteArray& container)
{
    std::lock_guard lock(FMutex);
    if (!FAccount) FAccount = std::make_shared<Account>();
    FAccount->PolicyToken = token;
    FAccount->PolicyStamp = timeStamp;
    FAccount->Policy = container;
}

// Gives a copy that stays valid after the lock is released. An unknown name and an empty stored
// password both come back as an empty array.
QByteArray FakeEnterpriseServer::Password(const QByteArray& name) const
{
    std::lock_guard lock(FMutex);
    auto it = FUsers.find(name);
    return it == FUsers.end() ? QByteArray() : it->second.Password;
}

std::vector<QByteArray> FakeEnterpriseServer::Passkeys(const QByteArray& userId) const
{
    std::lock_guard lock(FMutex);
    if (!FAccount) return {};
    auto it = FAccount->Passkeys.find(userId);
    return it == FAccount->Passkeys.end() ? std::vector<QByteArray>() : it->second;
}

// Replaces the user's whole list instead of adding to it, so an empty vector removes all passkeys
// of that user.
void FakeEnterpriseServer::SetPasskeys(const QByteArray& userId, std::vector<QByteArray> credentials)
{
    std::lock_guard lock(FMutex);
    if (!FAccount) FAccount = std::make_shared<Account>();
    FAccount->Passkeys[userId] = std::move(credentials);
}

void FakeEnterpriseServer::SetPasskeyOptions(const QByteArray& options)
{
    std::lock_guard lock(FMutex);
    if (!FAccount) FAccount = std::make_shared<Account>();
    FAccount->PasskeyOptions = options;
}

// True means the reply is final, refusals included. False means the code is not handled here and
// the reply was left alone. The lock is held for the whole call, so the cases read FUsers and the
// account directly instead of through Password() and Passkeys(), which lock too.
bool FakeEnterpriseServer::AccountAnswer(Conn& c, const FakePacket& request, FakeReply& reply)
{
    // Only the low 24 bits select the request: 0xF0019082 and 0x00019082 both give 0x19082.
    const uint32_t code = request.Code & 0xFFFFFF;
    std::lock_guard lock(FMutex);
    if (!FAccount) FAccount = std::make_shared<Account>();
    Account& a = *FAccount;
    switch (code) {
    case 0x19082: {
        // Both passwords come as setting strings joined by one LF.
        const QList<QByteArray> parts = request.Text.split('\n');
        auto user = FUsers.find(c.User);
        // A text without LF splits into one part and one with two LFs into three, so both are
        // refused. The check must come before parts[1] is read. The user is the connection's, not
        // one named in the request.
        if (parts.size() != 2 || user == FUsers.end()) {
            reply = Result(2, "Bad request.");
            return true;
        }
        const QString oldPassword = DecryptSettingString(QString::fromUtf8(parts[0]));
        const QString newPassword = DecryptSettingString(QString::fromUtf8(parts[1]));
        // The stored password is UTF-8 bytes, so the decrypted text is converted back before
        // comparing.
        if (oldPassword.toUtf8() != user->second.Password) {
            reply = Result(4, "The old password is not correct.");
            return true;
        }
        // Tested after the old password, so a wrong old password with an empty new one answers 4,
        // not 2.
        if (newPassword.isEmpty()) {
            reply = Result(2, "The new password is empty.");
            return true;
        }
        // The databases the user downloads from now on are keyed with the new one.
        user->second.Password = newPassword.toUtf8();
        reply = Result(0);
        return true;
    }
    case 0x19501: {
        // Tested before the token, so without a policy any installation gets 20.
        if (a.Policy.isEmpty()) {
            reply = Result(20);
            return true;
        }
        if (request.Text != a.PolicyToken) {
            reply = Result(4, "Unknown installation.");
            return true;
        }
        // Stays 0 unless exactly 8 bytes came, and then a policy with a stamp above 0 is sent.
        double stamp = 0;
        if (request.Data.size() == 8) {
            // The bytes are read as a little-endian integer and its bits copied into the double,
            // which gives the same value on hosts of either byte order.
            const quint64 bits = qFromLittleEndian<quint64>(request.Data.constData());
            std::memcpy(&stamp, &bits, sizeof stamp);
        }
        // Equal stamps count as up to date. With a policy stamped 45000.5, a client at 45000.5
        // gets 20 and one at 45000.25 gets the container.
        if (stamp >= a.PolicyStamp) {
            reply = Result(20);
            return true;
        }
        reply = Result(0);
        reply.Packet.Data = a.Policy;
        return true;
    }
    case 0x1965A: {
        if (request.Text.isEmpty()) {
            reply = Result(2, "No user.");
            return true;
        }
        reply = Result(0);
        // Options from SetPasskeyOptions go out unchanged. The default encodes the request's user
        // as base64url for the id, so "ann" becomes "YW5u", and uses the plain text for both
        // names.
        reply.Packet.Data = !a.PasskeyOptions.isEmpty()
                                ? a.PasskeyOptions
                                : QJsonDocument(QJsonObject{
                                      {"publicKey",
                                       QJsonObject{{"rp", QJsonObject{{"id", "localhost"}, {"name", "Fake server"}}},
                                                   {"user", QJsonObject{{"id", QString::fromLatin1(request.Text.toBase64(
                                                                                   QByteArray::Base64UrlEncoding |
                                                                                   QByteArray::OmitTrailingEquals))},
                                                                        {"name", QString::fromUtf8(request.Text)},
                                                                        {"displayName", QString::fromUtf8(request.Text)}}},
                                                   {"challenge", "Y3JlYXRlLWNoYWxsZW5nZQ"},
                                                   {"pubKeyCredParams",
                                                    QJsonArray{QJsonObject{{"type", "public-key"}, {"alg", -7}}}}}}})
                                      .toJson(QJsonDocument::Compact);
        return true;
    }
    case 0x1965B: {
        // Unparsable data yields an empty object, so the test for an empty id below refuses both
        // broken JSON and a response without an id.
        const QJsonObject response = QJsonDocument::fromJson(request.Data).object();
        const QString id = response.value(QLatin1String("id")).toString();
        if (id.isEmpty()) {
            reply = Result(2, "Invalid registration response.");
            return true;
        }
        const QJsonObject credential{
            {"id", id},
            {"type", response.value(QLatin1String("type")).toString(QStringLiteral("public-key"))},
            {"transports", response.value(QLatin1String("response")).toObject().value(QLatin1String("transports"))}};
        const QByteArray json = QJsonDocument(credential).toJson(QJsonDocument::Compact);
        a.Passkeys[request.Text].push_back(json);
        reply = Result(0);
        reply.Packet.Data = json;
        return true;
    }
    case 0x1965E: {
        // An unknown user gets an empty list here, so the loop does not run and the answer is 4.
        std::vector<QByteArray>& list = a.Passkeys[request.Text];
        for (auto it = list.begin(); it != list.end(); ++it)
            if (QJsonDocument::fromJson(*it).object().value(QLatin1String("id")).toString().toUtf8() == request.Data) {
                // Erasing invalidates the iterator, so the case returns at once, with just the
                // first match removed.
                list.erase(it);
                reply = Result(0);
                return true;
            }
        reply = Result(4, "Unknown passkey.");
        return true;
    }
    default: return false;
    }
}

} // namespace fltest
