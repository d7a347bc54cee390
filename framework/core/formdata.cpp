/*
 * Decodes a binary design in one forward pass and applies it to a live root component as it goes.
 * A cursor that checks its bounds yields names and tagged values; the loader, sharing that cursor,
 * sets an object's properties and then recurses into its children. New components are collected on
 * the way, and Loaded() runs only once the whole tree has been read, so that references by name
 * can be resolved there.
 */
#include "framework/core/formdata.h"

#include <cstring>

#include "framework/core/errors.h"

namespace fw {

namespace {

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  void Need(size_t k) const {
    // Subtracting from n_ instead of adding to pos_ keeps a huge k from wrapping round; pos_ never
    // passes n_, so the difference cannot underflow.
    if (n_ - pos_ < k) throw EReadError(SReadError);
  }
  uint8_t Byte() { Need(1); return p_[pos_++]; }
  uint8_t Peek() const { Need(1); return p_[pos_]; }
  uint32_t U32() { Need(4); uint32_t v = GetLE32(p_ + pos_); pos_ += 4; return v; }
  uint16_t U16() { Need(2); uint16_t v = GetLE16(p_ + pos_); pos_ += 2; return v; }
  std::string Bytes(size_t k) {
    Need(k);
    std::string s(reinterpret_cast<const char*>(p_ + pos_), k);
    pos_ += k;
    return s;
  }
  std::string Short() { return Bytes(Byte()); }
  int32_t Count() {
    int32_t n = static_cast<int32_t>(U32());
    // Refused here, before the callers cast the count to size_t and turn -1 into an enormous
    // length.
    if (n < 0) throw EReadError(SReadError);
    return n;
  }

  TValue Value() {
    TValue v;
    switch (Byte()) {
      case vaNull: case vaNil: break;
      case vaInt8: v = TValue::Int(int8_t(Byte())); break;
      case vaInt16: v = TValue::Int(int16_t(U16())); break;
      case vaInt32: v = TValue::Int(int32_t(U32())); break;
      case vaInt64: {
        // Declarators are evaluated left to right, so the low half is read first; both calls in
        // one expression would leave the order open.
        uint64_t lo = U32(), hi = U32();
        v = TValue::Int(int64_t(lo | (hi << 32)));
        break;
      }
      case vaExtended: {
        std::string raw = Bytes(10);
        long double d = 0;
        std::memcpy(&d, raw.data(), 10);
        v.kind = TValue::Kind::Extended;
        v.d = d;
        break;
      }
      case vaString: v = TValue::Str(Short()); break;
      case vaLString: case vaUTF8String: v = TValue::Str(Bytes(size_t(Count()))); break;
      case vaIdent: v = TValue::Ident(Short()); break;
      case vaFalse: v = TValue::Bool(false); break;
      case vaTrue: v = TValue::Bool(true); break;
      case vaBinary: {
        std::string b = Bytes(size_t(Count()));
        v.kind = TValue::Kind::Binary;
        v.bin.assign(b.begin(), b.end());
        break;
      }
      case vaSet:
        v.kind = TValue::Kind::Set;
        // An empty string ends the set: the elements a and b are stored as 1 'a' 1 'b' 0.
        for (std::string s = Short(); !s.empty(); s = Short()) v.set.push_back(s);
        break;
      default: throw EReadError(SReadError);
    }
    return v;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

class ReadingFiler : public TFiler {
 public:
  std::map<std::string, ReadProc> readers;
  void DefineBinaryProperty(const std::string& Name, ReadProc ReadData, WriteProc, bool) override {
    readers[Name] = std::move(ReadData);
  }
};

struct Loader {
  Reader& r;
  TComponent& root;
  const TLoadContext& ctx;
  const std::function<void(const std::string&, TComponent*)>& bind;
  std::vector<TComponent*> loaded;

  void Properties(TComponent& c) {
    ReadingFiler filer;
    c.DefineProperties(filer);
    // Peek leaves the byte in place: non-zero is the length of the next property name, zero the
    // end mark, consumed after the loop.
    while (r.Peek() != 0) {
      std::string name = r.Short();
      auto defined = filer.readers.find(name);
      if (defined != filer.readers.end()) {
        TValue v = r.Value();
        if (v.kind != TValue::Kind::Binary) throw EReadError(SReadError);
        TMemoryStream source;
        source.Write(v.bin.data(), int64_t(v.bin.size()));
        source.SetPosition(0);
        defined->second(source);
      } else if (!c.SetProperty(name, r.Value(), ctx)) {
        RaiseFilerError("プロパティ " + name + " は存在しません");
      }
    }
    r.Byte();
  }

  void Children(TComponent* parent) {
    while (r.Peek() != 0) {
      std::string cls = r.Short();
      std::string name = r.Short();
      TComponent* c = CreateComponent(cls, &root);
      if (!c) RaiseFilerError("クラス " + cls + " が見つかりません");
      c->Name = name;
      c->SetParentComponent(parent);
      // Bound before the properties are read, so the root's field already points at the component
      // while they are set.
      if (!name.empty()) bind(name, c);
      // Added before its own children, so a parent's Loaded() runs ahead of theirs.
      loaded.push_back(c);
      Properties(*c);
      Children(c);
    }
    r.Byte();
  }
};

}  // namespace

void ReadFormData(const uint8_t* data, size_t size, TComponent& root, const TLoadContext& ctx,
                  const std::function<void(const std::string&, TComponent*)>& bindField) {
  Reader r(data, size);
  if (r.Bytes(4) != "TPF0") throw EReadError("ストリームの形式が不正です");
  r.Short();  // class name of the root: the window that loads it
  r.Short();  // its name
  Loader loader{r, root, ctx, bindField, {}};
  loader.Properties(root);
  loader.Children(&root);
  for (TComponent* c : loader.loaded) c->Loaded();
  root.Loaded();
}

}  // namespace fw
