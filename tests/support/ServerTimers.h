#pragma once
// The manager's reconnect wait and connection check in milliseconds while a test runs, put back
// after: a test that cuts the link or waits for a push waits for the state rather than for whole
// seconds.
#include "server/flManager.h"

#include <optional>

namespace fltest {

class ScopedServerTimers {
public:
    // 0 keeps the product's value. The connection check applies to managers made afterwards;
    // without one it stays as it was.
    explicit ScopedServerTimers(int reconnectMs, std::optional<int> connectionMs = std::nullopt)
        : FReconnect(TfrmManager::ReconnectIntervalMsProbe()), FConnection(TfrmManager::ConnectionIntervalMsProbe())
    {
        TfrmManager::ReconnectIntervalMsProbe() = reconnectMs;
        if (connectionMs) TfrmManager::ConnectionIntervalMsProbe() = *connectionMs;
    }
    ~ScopedServerTimers()
    {
        TfrmManager::ReconnectIntervalMsProbe() = FReconnect;
        TfrmManager::ConnectionIntervalMsProbe() = FConnection;
    }
    ScopedServerTimers(const ScopedServerTimers&) = delete;
    ScopedServerTimers& operator=(const ScopedServerTimers&) = delete;

private:
    int FReconnect;
    int FConnection;
};

} // namespace fltest
