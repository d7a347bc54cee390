// The form-data reader on any bytes, with the clock's classes registered: components are
// made by class name, given their properties (picture entries go through the BMP
// reader, the embedded files' DATA entries through their own reader), bound to handlers,
// and the loaded window is painted. Bad data may only raise the framework's exceptions.
#include <cstdint>
#include <memory>
#include <string>

#include "../unit/fake_platform.h"
#include "components/FormRgn.h"
#include "components/Register.h"
#include "components/fileIN.h"
#include "framework/core/errors.h"
#include "framework/core/formdata.h"
#include "fuzz_util.h"

namespace {

// Handlers of every kind, by the first letter of their name; names starting with "Z"
// are missing.
class AnyHandlers : public fw::TLoadContext {
 public:
  const fw::TMethod* FindMethod(const std::string& name) const override {
    if (name.empty() || name[0] == 'Z') return nullptr;
    if (name[0] == 'D' || name[0] == 'U') return &mouse_;
    if (name[0] == 'M') return &move_;
    return &notify_;
  }

 private:
  fw::TMethod notify_ = fw::TNotifyEvent([](fw::TObject*) {});
  fw::TMethod mouse_ =
      fw::TMouseEvent([](fw::TObject*, fw::TMouseButton, fw::TShiftState, int32_t, int32_t) {});
  fw::TMethod move_ = fw::TMouseMoveEvent([](fw::TObject*, fw::TShiftState, int32_t, int32_t) {});
};

struct Setup {
  Setup() {
    RegisterClockClasses();
    fw::SetPlatform(std::make_unique<testing_fw::FakePlatform>());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  static AnyHandlers handlers;
  // Copied, so that a read past the input's end is caught at the copy's end.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  std::copy(data, data + size, copy.get());

  auto root = std::make_unique<fw::TForm>(nullptr);
  size_t bound = 0;
  try {
    fw::ReadFormData(copy.get(), size, *root, handlers,
                     [&bound](const std::string& name, fw::TComponent* c) {
                       FUZZ_CHECK(c && c->Name == name && !name.empty());
                       ++bound;
                     });
  } catch (const fw::Exception&) {
    // Refused data; whatever was made of it goes with the window below.
    return 0;
  }
  FUZZ_CHECK(bound <= root->Components().size());

  // What the clock does with what it loaded: pictures are whole, embedded files become
  // regions (or are refused), the window paints.
  for (fw::TComponent* c : root->Components()) {
    if (auto* img = dynamic_cast<fw::TImage*>(c); img && img->HasPicture()) {
      const fw::Bitmap& p = img->Picture();
      FUZZ_CHECK(p.Width() > 0 && p.Height() > 0 && p.Width() <= 32768 && p.Height() <= 32768);
    }
    if (auto* f = dynamic_cast<TfileIN*>(c)) {
      FUZZ_CHECK(f->Stream->Position() == 0);
      TFormRgn holder(nullptr);
      try {
        holder.LoadRegionAt(*f->Stream, 1, 3);
      } catch (const fw::Exception&) {
      }
      FUZZ_CHECK(f->Stream->Position() == 0);
    }
  }
  fw::Bitmap screen(64, 64);
  testing_fw::BitmapSurface surface(screen);
  try {
    root->PaintWindow(surface, fw::Rect(0, 0, 64, 64));
  } catch (const fw::Exception&) {
    // A link colour that does not convert is reported by the paint.
  }
  return 0;
}
