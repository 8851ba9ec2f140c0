// CRC-32 of byte runs, as zlib and PNG define it: the checksums of the machine's trace.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mode13::host {

// Continues `crc` (0 to start) over the bytes; crc32(crc32(0, a), b) is the CRC of a then b.
uint32_t crc32(uint32_t crc, const uint8_t* bytes, size_t length);

}  // namespace mode13::host
