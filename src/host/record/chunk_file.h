// A file that grows by whole chunks and is complete after every one, however the run ends (a full
// disk, a kill in the middle of a write): the file reads as whole chunks up to where it ends, or
// up to its ending (PNG's image end; none for WebP), which stays in place until the chunks that
// follow it are whole. Only then does a filler of the ending's length (a chunk that readers skip)
// take its place, in one small write. A write that fails is cut off again.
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

  // Creates (or empties) the file; `ending` follows the chunks from the first append on, and
  // `filler` (as long as the ending) takes its place once more chunks follow it.
  int create(const std::string& path, std::vector<uint8_t> ending = {},
             std::vector<uint8_t> filler = {});
  int append(const std::vector<uint8_t>& chunks);
  // Changes bytes already written (a header's count or size); the file must be seekable.
  int overwrite(uint64_t at, const uint8_t* bytes, size_t length);
  int close();

  // The whole chunks written (fillers included), without the ending.
  uint64_t chunkBytes() const { return chunkBytes_; }

 private:
  int writeAll(uint64_t at, const uint8_t* bytes, size_t length);

  int fd_ = -1;
  uint64_t chunkBytes_ = 0;
  std::vector<uint8_t> ending_;
  std::vector<uint8_t> filler_;
  bool ended_ = false;  // the ending is in the file, after the chunks
};

}  // namespace mode13::host
