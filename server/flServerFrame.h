#pragma once
// Reading one frame of the server protocol from a byte source: the head checks, the body read in
// pieces as it arrives, and the decoding under the connection's key.
#include "model/flCSDataPacket.h"

#include <cstddef>
#include <functional>

// Delivers at least one byte and at most max into buffer, or raises.
using TFrameReadSome = std::function<size_t(void* buffer, size_t max)>;

// A wrong magic raises the text of Windows error 13, an impossible length that of error 24;
// decoding errors are those of TCSDataPacket::LoadFromStream.
void ReadServerFrame(const TFrameReadSome& readSome, const TKey256& key, TCSDataPacket& packet);
