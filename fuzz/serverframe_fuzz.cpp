// Frames from the enterprise server on arbitrary bytes: the frame reader (head checks, pieces,
// decoding under the key), each decoded packet handed to a manager's dispatcher as a received
// reply (key agreement, result rows, lists), and, for a database list, the directory it fills.
// Every failure is an exception; a decoded packet keeps its limits; the dispatcher never raises;
// every id of the directory finds an item with it.
#include "FuzzManager.h"
#include "FuzzSupport.h"
#include "server/flDiffieHellman.h"
#include "server/flManager.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "server/flServerFrame.h"

#include <QJsonDocument>
#include <cstring>

// The manager expands stored paths, which changes the working folder.
FL_FUZZ_ABSOLUTE_PATHS()

FL_FUZZ_TARGET(serverframe)
{
    size_t pos = 0;
    // Small pieces, as a socket delivers them.
    auto readSome = [&](void* buffer, size_t max) -> size_t {
        if (pos >= size) throw Exception(QStringLiteral("cut"));
        const size_t n = std::min({max, size - pos, size_t(1 + (pos % 4093))});
        std::memcpy(buffer, data + pos, n);
        pos += n;
        return n;
    };
    // One manager for the run: making one (a whole form with its icons) takes far longer than
    // reading a frame. An input's frames share it; what an earlier input left is put back first.
    static fl::fuzz::TDispatchManager& manager = *new fl::fuzz::TDispatchManager;
    TfrmManager* m = manager.Manager();
    if (!m) return 0;
    const fl::fuzz::TResetAfterInput reset{manager};
    m->ClearSharedSecret();
    m->Client().ECDH().SetPeerKey(QString());
    for (int frame = 0; frame < 4 && pos < size; ++frame) {
        TCSDataPacket packet;
        try {
            ReadServerFrame(readSome, fl::fuzz::FixedKey(), packet);
        } catch (const Exception&) {
            return 0;
        }
        fl::fuzz::Check(packet.dwTextSize <= kCSMaxTextSize && packet.dwDataSize <= kCSMaxDataSize &&
                        packet.dwDataSize2 <= kCSMaxDataSize);
        const uint32_t code = fl::server::CodeOf(packet.dwRequestType);
        const QByteArray listJson = packet.GetPacketData();
        const QString ids = packet.GetPacketText();
        manager.Dispatch(packet);
        if (code != fl::server::csGetServerDatabases && code != fl::server::csServerDatabasesChanged) continue;
        const QJsonDocument doc = QJsonDocument::fromJson(listJson);
        if (!doc.isObject()) continue;
        TFLServerData directory;
        directory.LoadFromJson(doc.object());
        fl::fuzz::CheckDirectory(directory);
        (void)directory.UserOrGroupNames(ids);
    }
    return 0;
}
