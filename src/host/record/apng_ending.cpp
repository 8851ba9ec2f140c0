// The end of an APNG that could not be finished: FFmpeg's muxer counts the frames into the
// animation control chunk (acTL) only in its trailer, and a file cut short mid-chunk is no PNG.
// Cutting back needs nothing but PNG's chunk layout: length, type, data, CRC.
#include "host/record/apng_ending.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "host/crc32.h"

namespace mode13::host {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint64_t kChunkOverhead = 12;  // length, type, CRC

uint32_t readBig32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

void putBig32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

bool readAt(int fd, uint64_t at, uint8_t* bytes, size_t length) {
  return ::pread(fd, bytes, length, static_cast<off_t>(at)) == static_cast<ssize_t>(length);
}

bool writeAt(int fd, uint64_t at, const uint8_t* bytes, size_t length) {
  return ::pwrite(fd, bytes, length, static_cast<off_t>(at)) == static_cast<ssize_t>(length);
}

bool endAt(int fd, uint64_t wholeBytes) {
  uint8_t signature[8];
  if (!readAt(fd, 0, signature, sizeof signature) ||
      std::memcmp(signature, kSignature, sizeof signature) != 0) {
    return false;
  }
  uint64_t control = 0;  // where acTL's data starts
  uint32_t frames = 0;
  for (uint64_t at = sizeof kSignature; at < wholeBytes;) {
    uint8_t head[8];
    if (!readAt(fd, at, head, sizeof head)) return false;
    const uint64_t next = at + kChunkOverhead + readBig32(head);
    if (next > wholeBytes) return false;
    if (std::memcmp(head + 4, "acTL", 4) == 0) control = at + 8;
    if (std::memcmp(head + 4, "fcTL", 4) == 0) ++frames;
    at = next;
  }
  if (control == 0 || frames == 0 || ::ftruncate(fd, static_cast<off_t>(wholeBytes)) != 0) {
    return false;
  }
  // acTL: the frame count, the plays, then the CRC of its type and data.
  std::array<uint8_t, 12> chunk{'a', 'c', 'T', 'L'};
  if (!readAt(fd, control, chunk.data() + 4, 8)) return false;
  putBig32(chunk.data() + 4, frames);
  uint8_t crc[4];
  putBig32(crc, crc32(0, chunk.data(), 12));
  if (!writeAt(fd, control, chunk.data() + 4, 4) || !writeAt(fd, control + 8, crc, 4)) {
    return false;
  }
  constexpr uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  return writeAt(fd, wholeBytes, kEnd, sizeof kEnd);
}

}  // namespace

bool endApngAt(const std::string& path, uint64_t wholeBytes) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ended = endAt(fd, wholeBytes);
  return ::close(fd) == 0 && ended;
}

}  // namespace mode13::host
