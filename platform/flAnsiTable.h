#pragma once
// The Windows-1252 table without Qt, for the stub and for platform/flAnsi.
#include <cstdint>

namespace flcore {

// The byte of a code point in Windows-1252; '?' when the page cannot hold it.
char Cp1252Byte(char32_t c);
// The code point of a Windows-1252 byte. The five unassigned bytes map to the C1 controls of the
// same value, as Windows converts them, so every byte survives a round trip.
char16_t Cp1252Char(unsigned char b);

} // namespace flcore
