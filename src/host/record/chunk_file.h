// A file that grows by whole chunks and is complete after every one: each append is followed by
// the bytes that close the file (PNG's image end; none for WebP), and an append that fails is cut
// back to the chunks before it, closed again, so that the file plays up to its last whole frame
// however the run ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mode13::host {

class ChunkFile {
 public:
  ChunkFile() = default;
  ~ChunkFile() { close(); }
  ChunkFile(const ChunkFile&) = delete;
  ChunkFile& operator=(const ChunkFile&) = delete;

  // Each function returns 0, or the errno value that made it fail.

  // Creates (or empties) the file; `ending` follows the chunks from the first append on.
  int create(const std::string& path, std::vector<uint8_t> ending);
  int append(const std::vector<uint8_t>& chunks);
  // Changes bytes already written (a header's count or size); the file must be seekable.
  int overwrite(uint64_t at, const uint8_t* bytes, size_t length);
  int close();

  // The whole chunks written, without the ending.
  uint64_t chunkBytes() const { return chunkBytes_; }

 private:
  int writeAll(uint64_t at, const uint8_t* bytes, size_t length);

  int fd_ = -1;
  uint64_t chunkBytes_ = 0;
  std::vector<uint8_t> ending_;
};

}  // namespace mode13::host
