#pragma once
// Reading one frame of the server protocol from a byte source: the head checks, the body read in
// pieces as it arrives, and the decoding under the connection's key.
#include "model/flCSDataPacket.h"
#include "platform/flExceptions.h"

#include <cstddef>
#include <functional>

// Delivers at least one byte and at most max into buffer, or raises.
using TFrameReadSome = std::function<size_t(void* buffer, size_t max)>;

// A body that does not decrypt or inflate: no file is involved, the server's reply is unreadable.
FL_DECLARE_EXCEPTION(EServerReplyUnreadable, Exception)

// A wrong magic raises the text of Windows error 13, an impossible length that of error 24; a body
// that does not decrypt or inflate raises EServerReplyUnreadable naming the server (host:port);
// other decoding errors are those of TCSDataPacket::LoadFromStream.
void ReadServerFrame(const TFrameReadSome& readSome, const TKey256& key, TCSDataPacket& packet,
                     const QString& server = QString());
