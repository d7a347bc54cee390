#include "components/fileIN.h"

#include "framework/core/errors.h"

TfileIN::TfileIN(fw::TComponent* AOwner) : fw::TComponent(AOwner), Stream(new fw::TMemoryStream) {}

TfileIN::~TfileIN() { delete Stream; }

bool TfileIN::SetProperty(const std::string& name, const fw::TValue& value,
                          const fw::TLoadContext& ctx) {
  if (name == "FileName") {
    FileName = value.AsString(name);
    return true;
  }
  return fw::TComponent::SetProperty(name, value, ctx);
}

void TfileIN::DefineProperties(fw::TFiler& Filer) {
  fw::TComponent::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "DATA", [this](fw::TMemoryStream& s) { ReadData(s); },
      [this](fw::TMemoryStream& s) { WriteData(s); }, !FileName.empty());
}

void TfileIN::ReadData(fw::TMemoryStream& Source) {
  int32_t L = 0;
  Source.ReadBuffer(&L, 4);
  // A negative length or one beyond the payload is malformed: refuse it like a short read.
  if (L < 0 || L > Source.Size() - Source.Position()) throw fw::EReadError(fw::SReadError);
  Stream->Clear();
  Stream->CopyFrom(Source, L);
  Stream->SetPosition(0);
}

void TfileIN::WriteData(fw::TMemoryStream& Dest) {
  Stream->Clear();
  try {
    Stream->LoadFromFile(FileName);
  } catch (const fw::Exception&) {
    // An unreadable file is embedded as empty; building a region from it fails later.
    Stream->Clear();
  }
  int32_t L = static_cast<int32_t>(Stream->Size());
  Dest.Write(&L, 4);
  if (L > 0) Dest.Write(Stream->Memory(), L);
  Stream->SetPosition(Stream->Size());
}
