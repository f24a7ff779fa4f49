// The requests of the session that change no database: the lists, a database's download and
// closing, the print and export announcements, the account's password and passkeys and the local
// policy, built as they go out.
#include "server/flServerClient.h"

#include "model/flProtectedValues.h"
#include "server/flServerCodes.h"

#include <QtEndian>

#include <cstring>

using namespace fl::server;

namespace {

// Common start of the session's requests. It returns a bare packet without the object and wait
// flag of a change; requests that concern no database leave the text empty.
TCSDataPacket RequestPacket(uint32_t code, const QString& text = QString())
{
    TCSDataPacket p;
    p.dwRequestType = code;
    p.SetPacketText(text);
    return p;
}

} // namespace

TCSDataPacket TServerClient::OidcProvidersRequest() { return RequestPacket(csGetOidcProviders); }

TCSDataPacket TServerClient::ServerDatabasesRequest() { return RequestPacket(csGetServerDatabases); }

TCSDataPacket TServerClient::GetFileRequest(const QString& database) { return RequestPacket(csGetFile, database); }

TCSDataPacket TServerClient::CloseFileRequest(const QString& database) { return RequestPacket(csCloseFile, database); }

TCSDataPacket TServerClient::AnnouncementRequest(uint32_t code, const QString& database, const QString& reason)
{
    TCSDataPacket p = RequestPacket(code, database);
    // The reason is set even when it is empty, whereas ItemListRequest leaves the buffer unset.
    p.SetPacketDataString(reason);
    return p;
}

TCSDataPacket TServerClient::ChangePasswordRequest(const QString& oldPassword, const QString& newPassword)
{
    // Each password is encrypted on its own and the line feed added afterwards, so the separator
    // itself stays outside the encryption. The old password comes first.
    return RequestPacket(csChangePassword,
                  EncryptSettingString(oldPassword) + QLatin1Char('\n') + EncryptSettingString(newPassword));
}

TCSDataPacket TServerClient::PasskeyOptionsRequest(const QString& userId) { return RequestPacket(csCreatePasskey1, userId); }

// Second step of creating a passkey, after PasskeyOptionsRequest; both carry the user ID as text.
TCSDataPacket TServerClient::StorePasskeyRequest(const QString& userId, const QString& response)
{
    TCSDataPacket p = RequestPacket(csCreatePasskey2, userId);
    p.SetPacketDataString(response);
    return p;
}

TCSDataPacket TServerClient::DeletePasskeyRequest(const QString& userId, const QString& credentialId)
{
    TCSDataPacket p = RequestPacket(csDeletePasskey, userId);
    p.SetPacketDataString(credentialId);
    return p;
}

TCSDataPacket TServerClient::LocalPolicyRequest(const QString& token, double timeStamp)
{
    TCSDataPacket p = RequestPacket(csRequestLocalPolicy, token);
    quint64 bits = 0;
    // Copies the bit pattern of the double; a cast would convert the value and lose its fraction.
    // 1.0 becomes 0x3FF0000000000000.
    std::memcpy(&bits, &timeStamp, sizeof bits);
    // qToLittleEndian writes eight bytes through the bare pointer, so the array must already have
    // that size. 1.0 goes out as 00 00 00 00 00 00 F0 3F on any host.
    QByteArray data(8, '\0');
    qToLittleEndian(bits, data.data());
    p.SetPacketData(data);
    return p;
}
