#pragma once
// The enterprise-server connection of the manager, as the access checks ask for it; the layer
// that owns the connection registers the probe.
#include <QString>
#include <functional>

struct TServerConnectionState {
    bool Connected = false;
    QString Host;
};
void SetServerConnectionProbe(std::function<TServerConnectionState()> probe);
bool HasServerConnectionProbe();
// Not connected while no probe is registered.
TServerConnectionState ServerConnectionState();
