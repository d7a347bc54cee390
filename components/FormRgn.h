// Holds one window region and makes a copy of it the shape of the window it sits on.
#pragma once
#include "framework/core/controls.h"
#include "framework/core/region.h"

class TFormRgn : public fw::TImage {
 public:
  explicit TFormRgn(fw::TComponent* AOwner);
  ~TFormRgn() override;

  fw::TColor TransparentColor = 0;  // stored with the design; nothing reads it
  fw::win::HRGN Region() const { return FRegion; }

  void ApplyRegion();
  void LoadRegion(fw::TMemoryStream& Stream);
  void LoadRegionAt(fw::TMemoryStream& Stream, int32_t X, int32_t Y);

  bool SetProperty(const std::string& name, const fw::TValue& value,
                   const fw::TLoadContext& ctx) override;

 private:
  fw::win::HRGN FRegion = nullptr;
};
