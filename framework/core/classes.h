// Components, stored-design values and the class registry.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "framework/core/stream.h"
#include "framework/core/types.h"

namespace fw {

class TComponent;
using TObject = TComponent;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Shift state: held keys and buttons.
enum : uint32_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = uint32_t;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
// A handler that a stored design names, bound by name to a method of the window.
using TMethod = std::variant<TNotifyEvent, TMouseEvent, TMouseMoveEvent>;

// One property value of a stored design.
struct TValue {
  enum class Kind { Null, Int, Extended, String, Ident, False, True, Binary, Set };
  Kind kind = Kind::Null;
  int64_t i = 0;
  long double d = 0;
  std::string s;                 // String and Ident
  std::vector<uint8_t> bin;      // Binary
  std::vector<std::string> set;  // Set

  static TValue Int(int64_t v) { TValue x; x.kind = Kind::Int; x.i = v; return x; }
  static TValue Str(std::string v) { TValue x; x.kind = Kind::String; x.s = std::move(v); return x; }
  static TValue Ident(std::string v) { TValue x; x.kind = Kind::Ident; x.s = std::move(v); return x; }
  static TValue Bool(bool v) { TValue x; x.kind = v ? Kind::True : Kind::False; return x; }

  // Typed access; raises EFilerError when the value has another kind.
  int32_t AsInt(const std::string& property) const;
  bool AsBool(const std::string& property) const;
  const std::string& AsString(const std::string& property) const;
  const std::string& AsIdent(const std::string& property) const;
};

// What a component declares through DefineProperties: binary properties that are not
// published, read and written by the component itself.
class TFiler {
 public:
  using ReadProc = std::function<void(TMemoryStream& Source)>;
  using WriteProc = std::function<void(TMemoryStream& Dest)>;
  virtual ~TFiler() = default;
  virtual void DefineBinaryProperty(const std::string& Name, ReadProc ReadData,
                                    WriteProc WriteData, bool HasData) = 0;
};

// Context of loading a stored design: resolves handler names against the root window.
class TLoadContext {
 public:
  virtual ~TLoadContext() = default;
  virtual const TMethod* FindMethod(const std::string& name) const = 0;
};

class TComponent {
 public:
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  std::string Name;
  TComponent* Owner() const { return owner_; }
  const std::vector<TComponent*>& Components() const { return components_; }
  TComponent* FindComponent(const std::string& name) const;
  // The component that holds this one in a stored design (for controls: their parent).
  virtual void SetParentComponent(TComponent* /*parent*/) {}

  // Published properties. Returns false for an unknown name.
  virtual bool SetProperty(const std::string& name, const TValue& value, const TLoadContext& ctx);
  virtual void DefineProperties(TFiler& /*Filer*/) {}
  // Called once every component of the design is loaded.
  virtual void Loaded() {}

  // Designer position of a non-visual component, kept only to round-trip designs.
  int32_t DesignLeft = 0, DesignTop = 0;

 protected:
  // Binds a handler property to a method of the loading window by name.
  template <typename Event>
  static void BindEvent(Event& slot, const std::string& property, const TValue& v,
                        const TLoadContext& ctx);

 private:
  TComponent* owner_;
  std::vector<TComponent*> components_;
};

// Creates components by class name, as a stored design names them.
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;
void RegisterClass(const std::string& className, TComponentFactory factory);
TComponent* CreateComponent(const std::string& className, TComponent* owner);  // null if unknown
template <typename T>
void RegisterClass(const std::string& className) {
  RegisterClass(className, [](TComponent* owner) -> TComponent* { return new T(owner); });
}

// Raised for designs that name unknown classes or properties, or a handler of the wrong kind.
[[noreturn]] void RaiseFilerError(const std::string& message);

template <typename Event>
void TComponent::BindEvent(Event& slot, const std::string& property, const TValue& v,
                           const TLoadContext& ctx) {
  const std::string& name = v.AsIdent(property);
  const TMethod* m = ctx.FindMethod(name);
  if (!m || !std::holds_alternative<Event>(*m))
    RaiseFilerError("メソッド '" + name + "' が見つからないか、型が違います");
  slot = std::get<Event>(*m);
}

}  // namespace fw
