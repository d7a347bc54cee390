// A growable byte buffer with a size and one read/write position.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fw {

class TMemoryStream {
 public:
  int64_t Size() const { return static_cast<int64_t>(data_.size()); }
  int64_t Position() const { return pos_; }
  void SetPosition(int64_t p) { pos_ = p < 0 ? 0 : p; }
  void SetSize(int64_t n);

  // Reads up to count bytes at the position; returns how many were read.
  int64_t Read(void* buffer, int64_t count);
  // Reads exactly count bytes or raises EReadError.
  void ReadBuffer(void* buffer, int64_t count);
  // Writes at the position, growing the stream as needed.
  int64_t Write(const void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count) { Write(buffer, count); }
  // Copies count bytes from source's position into this stream (EReadError when short).
  void CopyFrom(TMemoryStream& source, int64_t count);

  // Empties the stream and releases its memory.
  void Clear();
  // Replaces the content with a whole file (opened read-only). Raises on failure.
  void LoadFromFile(const std::string& path);

  const uint8_t* Memory() const { return data_.data(); }
  const std::vector<uint8_t>& Bytes() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

// Little-endian helpers for the stored formats.
void PutLE32(std::vector<uint8_t>& out, uint32_t v);
void PutLE16(std::vector<uint8_t>& out, uint16_t v);
uint32_t GetLE32(const uint8_t* p);
uint16_t GetLE16(const uint8_t* p);

}  // namespace fw
