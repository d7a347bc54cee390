/*
 * Keeps a byte vector and one position that reading and writing share, so a caller that writes and
 * then wants to read back must set the position first. Reads stop at the end, while writes grow
 * the vector. The little-endian helpers work on plain byte vectors and pointers, apart from any
 * stream.
 */
#include "framework/core/stream.h"

#include <algorithm>
#include <cstring>

#include "framework/core/errors.h"
#include "framework/core/os.h"

namespace fw {

void TMemoryStream::SetSize(int64_t n) {
  data_.resize(static_cast<size_t>(n < 0 ? 0 : n));
  if (pos_ > Size()) pos_ = Size();
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || pos_ >= Size()) return 0;
  int64_t n = std::min(count, Size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

void TMemoryStream::ReadBuffer(void* buffer, int64_t count) {
  // On a short read the bytes that were there are already copied and the position has moved when
  // this raises.
  if (count < 0 || (count != 0 && Read(buffer, count) != count)) throw EReadError(SReadError);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // A position past the end leaves a gap that resize fills with zeros: size 2, position 5 and
  // count 3 give size 8.
  if (pos_ + count > Size()) data_.resize(static_cast<size_t>(pos_ + count));
  std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
  pos_ += count;
  return count;
}

void TMemoryStream::CopyFrom(TMemoryStream& source, int64_t count) {
  // Checked before anything is copied. A source positioned past its end has a negative remainder,
  // so even a count of 0 raises.
  if (count < 0 || source.Size() - source.Position() < count) throw EReadError(SReadError);
  Write(source.Memory() + source.Position(), count);
  source.SetPosition(source.Position() + count);
}

void TMemoryStream::Clear() {
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint8_t>().swap(data_);
  pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  // Read-only, and only a regular file: a directory or device of that name is no file.
  os::File file = os::kNoFile;
  if (os::OpenForReading(path, file) != 0) throw EStreamError("ファイル " + path + " を開けません");
  struct Closer {
    os::File file;
    ~Closer() { os::Close(file); }
  } closer{file};
  if (!os::IsRegularFile(file)) throw EStreamError("ファイル " + path + " を開けません");
  // Gathered apart from data_, so a read that fails midway leaves the old content and position.
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (;;) {
    size_t n = 0;
    if (os::Read(file, chunk, sizeof chunk, n) != 0)
      throw EStreamError("ファイル " + path + " を読めません");
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  data_ = std::move(bytes);
  pos_ = 0;
}

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutLE16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
uint32_t GetLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace fw
