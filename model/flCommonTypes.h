#pragma once
// Enumerations that files and settings store by ordinal or by member name.
#include <QString>
#include <QStringList>
#include <cstdint>

// Where a database lives. Stored by ordinal in database headers and by member name in the
// settings containers, so the order and the names never change.
enum TFileLocation : uint8_t {
    flLocal,
    flUSB,
    flInternet,
    flFRDServer,
    flDropbox,
    flGoogleDrive,
    flOneDrive,
    flBoxNet,
    flHiDrive,
};

// Protocol of an internet location or remote-server profile.
enum TServerType : uint8_t {
    stFTP,
    stHTTP,
    stSFTP,
    stHTTPS,
    stFTPS,
    stFTPES,
    stWebDAV,
    stWebDAVs,
};

// Member names in ordinal order, as the settings containers write them.
const QStringList& FileLocationNames();
const QStringList& ServerTypeNames();
