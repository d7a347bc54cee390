/*
 * Keeps the ownership tree of components, checks stored values by kind, and creates components
 * from class names. A component joins its owner's list when constructed and leaves it when
 * destroyed, so deleting an owner deletes the whole tree below it. RegisterClass fills the map
 * that CreateComponent reads, so classes must be registered before a design that names them is
 * loaded.
 */
#include "framework/core/classes.h"

#include <algorithm>

#include "framework/core/errors.h"

namespace fw {

void RaiseFilerError(const std::string& message) { throw EFilerError(message); }

int32_t TValue::AsInt(const std::string& property) const {
  if (kind != Kind::Int || i < INT32_MIN || i > INT32_MAX)
    RaiseFilerError("プロパティ " + property + " の値が不正です");
  return static_cast<int32_t>(i);
}
bool TValue::AsBool(const std::string& property) const {
  if (kind != Kind::True && kind != Kind::False) RaiseFilerError("プロパティ " + property + " の値が不正です");
  return kind == Kind::True;
}
const std::string& TValue::AsString(const std::string& property) const {
  if (kind != Kind::String) RaiseFilerError("プロパティ " + property + " の値が不正です");
  return s;
}
const std::string& TValue::AsIdent(const std::string& property) const {
  if (kind != Kind::Ident) RaiseFilerError("プロパティ " + property + " の値が不正です");
  return s;
}

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Owned components go first, last created first.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // Unlinking the child first keeps its destructor from searching and changing the list that
    // this loop is emptying.
    c->owner_ = nullptr;
    components_.pop_back();
    delete c;
  }
  if (owner_) {
    auto& v = owner_->components_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  // Looks at directly owned components only, matching case; among equal names the one created
  // first wins.
  for (TComponent* c : components_)
    if (c->Name == name) return c;
  return nullptr;
}

bool TComponent::SetProperty(const std::string& name, const TValue& value, const TLoadContext&) {
  if (name == "Left") DesignLeft = value.AsInt(name);
  else if (name == "Top") DesignTop = value.AsInt(name);
  else return false;
  return true;
}

namespace {
std::map<std::string, TComponentFactory>& Registry() {
  // Built on first use, so registration works even during static initialisation.
  static std::map<std::string, TComponentFactory> r;
  return r;
}
}  // namespace

void RegisterClass(const std::string& className, TComponentFactory factory) {
  // Registering a name again replaces its factory.
  Registry()[className] = std::move(factory);
}

TComponent* CreateComponent(const std::string& className, TComponent* owner) {
  auto it = Registry().find(className);
  return it == Registry().end() ? nullptr : it->second(owner);
}

}  // namespace fw
