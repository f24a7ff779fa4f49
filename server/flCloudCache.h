#pragma once
// Where the local copies of a cloud kind's files are kept.
#include <QString>
#include <cstdint>

// The local cache folder of a cloud kind (OneDrive for Business shares OneDrive's); empty for
// other kinds.
QString CloudCacheFolder(uint32_t id);
