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
// that does not decode raises EServerReplyUnreadable naming the server (host:port).
void ReadServerFrame(const TFrameReadSome& readSome, const TKey256& key, TCSDataPacket& packet,
                     const QString& server = QString());

// Runs decode; whatever it raises becomes EServerReplyUnreadable naming the server, except the
// silent abort, which passes as it is.
void DecodeServerReply(const std::function<void()>& decode, const QString& server);
