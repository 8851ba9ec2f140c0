// Whole chunks appended with pwrite at the end of what is whole, so that a failed write leaves
// nothing behind that a reader could take for a chunk.
#include "host/record/chunk_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace mode13::host {

int ChunkFile::create(const std::string& path, std::vector<uint8_t> ending) {
  close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return errno;
  chunkBytes_ = 0;
  ending_ = std::move(ending);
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
  int why = writeAll(chunkBytes_, chunks.data(), chunks.size());
  if (why == 0) why = writeAll(chunkBytes_ + chunks.size(), ending_.data(), ending_.size());
  if (why == 0) {
    chunkBytes_ += chunks.size();
    return 0;
  }
  // The file was this long before, so the ending fits again (a full disk, a size limit).
  if (::ftruncate(fd_, static_cast<off_t>(chunkBytes_)) == 0) {
    writeAll(chunkBytes_, ending_.data(), ending_.size());
  }
  return why;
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
