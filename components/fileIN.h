// A non-visual component that carries a whole file inside its window's stored design.
#pragma once
#include <memory>
#include <string>

#include "framework/core/classes.h"
#include "framework/core/stream.h"

class TfileIN : public fw::TComponent {
 public:
  explicit TfileIN(fw::TComponent* AOwner);
  ~TfileIN() override;

  std::string FileName;        // read from disk only when the design is written
  fw::TMemoryStream* Stream;   // the embedded bytes; owned, never replaced

  bool SetProperty(const std::string& name, const fw::TValue& value,
                   const fw::TLoadContext& ctx) override;
  void DefineProperties(fw::TFiler& Filer) override;
  // Payload of the DATA entry: a 32-bit length L, then L bytes.
  void ReadData(fw::TMemoryStream& Source);
  void WriteData(fw::TMemoryStream& Dest);
};
