/*
 * Keeps one process-wide probe function and calls it anew for each question, so no connection
 * state is stored here.
 */
#include "services/flServerProbe.h"

namespace {
std::function<TServerConnectionState()> GServerProbe;
} // namespace

void SetServerConnectionProbe(std::function<TServerConnectionState()> probe) { GServerProbe = std::move(probe); }
bool HasServerConnectionProbe() { return bool(GServerProbe); }

TServerConnectionState ServerConnectionState()
{
    return GServerProbe ? GServerProbe() : TServerConnectionState();
}
