#pragma once
// The name that marks the user's running client, and where its lock and hand-over socket live.
#include <QString>

// The SID text of the user (cached after the first success); empty when it cannot be had.
QString GetCurrentUserSid();
// "Local\" + base + "-" + the SID text.
QString MakeSessionMutexName(const QString& base);
QString InstanceMutexName();
// Files in the user's 0700 runtime folder named after the mutex; empty when there is no folder.
QString InstanceLockFileName();
QString InstanceSocketPath();
