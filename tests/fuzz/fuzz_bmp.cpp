// The BMP reader on any bytes. A picture that is read has the size the header gives,
// and written in the stored layout it reads back pixel for pixel.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "framework/core/bitmap.h"
#include "framework/core/errors.h"
#include "framework/core/stream.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Copied, so that a read past the input's end is caught at the copy's end.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  std::copy(data, data + size, copy.get());
  fw::Bitmap bmp;
  try {
    bmp = fw::ReadBMP(copy.get(), size);
  } catch (const fw::EReadError&) {
    return 0;
  }
  const int32_t width = int32_t(fw::GetLE32(data + 18));
  const int32_t height = int32_t(fw::GetLE32(data + 22));
  FUZZ_CHECK(bmp.Width() == width);
  FUZZ_CHECK(bmp.Height() == std::abs(int64_t(height)));
  const std::vector<uint8_t> file = fw::WriteBMP(bmp);
  FUZZ_CHECK(fw::ReadBMP(file.data(), file.size()) == bmp);
  return 0;
}
