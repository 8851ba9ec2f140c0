// Whole chunks written with pwrite past what is whole, so that a failed or torn write leaves
// nothing before the ending that a reader could take for a chunk.
#include "host/record/chunk_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace mode13::host {

int ChunkFile::create(const std::string& path, std::vector<uint8_t> ending,
                      std::vector<uint8_t> filler) {
  close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return errno;
  chunkBytes_ = 0;
  ending_ = std::move(ending);
  filler_ = std::move(filler);
  ended_ = false;
  return 0;
}

int ChunkFile::writeAll(uint64_t at, const uint8_t* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t wrote = ::pwrite(fd_, bytes + done, length - done, static_cast<off_t>(at + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return wrote < 0 ? errno : EIO;
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

int ChunkFile::append(const std::vector<uint8_t>& chunks) {
  // The ending written last time stays until everything after it is in place.
  const uint64_t at = chunkBytes_ + (ended_ ? ending_.size() : 0);
  int why = writeAll(at, chunks.data(), chunks.size());
  if (why == 0) why = writeAll(at + chunks.size(), ending_.data(), ending_.size());
  if (why == 0 && ended_) why = writeAll(chunkBytes_, filler_.data(), filler_.size());
  if (why != 0) {
    // What was written lies after the ending (or past the size that a header counts), where no
    // reader looks: it is cut off where it can be.
    [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(at));
    return why;
  }
  chunkBytes_ = at + chunks.size();
  ended_ = !ending_.empty();
  return 0;
}

int ChunkFile::overwrite(uint64_t at, const uint8_t* bytes, size_t length) {
  return writeAll(at, bytes, length);
}

int ChunkFile::close() {
  if (fd_ < 0) return 0;
  const int closed = ::close(fd_);
  fd_ = -1;
  return closed == 0 ? 0 : errno;
}

}  // namespace mode13::host
