#include "framework/core/formdata.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "framework/core/errors.h"

namespace fw {

// ---- writing ----------------------------------------------------------------------------

namespace {

void PutShort(std::vector<uint8_t>& out, const std::string& s) {
  if (s.size() > 255) RaiseFilerError("名前が長すぎます: " + s);
  out.push_back(uint8_t(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

void PutValue(std::vector<uint8_t>& out, const TValue& v) {
  switch (v.kind) {
    case TValue::Kind::Null: out.push_back(vaNull); break;
    case TValue::Kind::Int:
      if (v.i >= INT8_MIN && v.i <= INT8_MAX) {
        out.push_back(vaInt8);
        out.push_back(uint8_t(int8_t(v.i)));
      } else if (v.i >= INT16_MIN && v.i <= INT16_MAX) {
        out.push_back(vaInt16);
        PutLE16(out, uint16_t(int16_t(v.i)));
      } else if (v.i >= INT32_MIN && v.i <= INT32_MAX) {
        out.push_back(vaInt32);
        PutLE32(out, uint32_t(int32_t(v.i)));
      } else {
        out.push_back(vaInt64);
        PutLE32(out, uint32_t(uint64_t(v.i)));
        PutLE32(out, uint32_t(uint64_t(v.i) >> 32));
      }
      break;
    case TValue::Kind::Extended: {
      out.push_back(vaExtended);
      uint8_t raw[16] = {};
      long double d = v.d;
      std::memcpy(raw, &d, sizeof d < 16 ? sizeof d : 16);
      out.insert(out.end(), raw, raw + 10);
      break;
    }
    case TValue::Kind::String:
      if (IsAscii(v.s) && v.s.size() <= 255) {
        out.push_back(vaString);
        PutShort(out, v.s);
      } else {
        out.push_back(vaUTF8String);
        PutLE32(out, uint32_t(v.s.size()));
        out.insert(out.end(), v.s.begin(), v.s.end());
      }
      break;
    case TValue::Kind::Ident:
      out.push_back(vaIdent);
      PutShort(out, v.s);
      break;
    case TValue::Kind::False: out.push_back(vaFalse); break;
    case TValue::Kind::True: out.push_back(vaTrue); break;
    case TValue::Kind::Binary:
      out.push_back(vaBinary);
      PutLE32(out, uint32_t(v.bin.size()));
      out.insert(out.end(), v.bin.begin(), v.bin.end());
      break;
    case TValue::Kind::Set:
      out.push_back(vaSet);
      for (const std::string& s : v.set) PutShort(out, s);
      out.push_back(0);
      break;
  }
}

class NoMethods : public TLoadContext {
 public:
  const TMethod* FindMethod(const std::string&) const override { return nullptr; }
};

class CollectingFiler : public TFiler {
 public:
  struct Entry { std::string name; WriteProc write; bool hasData; };
  std::vector<Entry> entries;
  void DefineBinaryProperty(const std::string& Name, ReadProc, WriteProc WriteData,
                            bool HasData) override {
    entries.push_back({Name, std::move(WriteData), HasData});
  }
};

void PutObject(std::vector<uint8_t>& out, const DesignObject& obj) {
  PutShort(out, obj.ClassName);
  PutShort(out, obj.Name);
  for (const auto& [name, value] : obj.Properties) {
    PutShort(out, name);
    PutValue(out, value);
  }
  // The component writes its own defined properties after the published ones.
  std::unique_ptr<TComponent> c(CreateComponent(obj.ClassName, nullptr));
  if (c) {
    NoMethods ctx;
    for (const auto& [name, value] : obj.Properties) {
      try {
        c->SetProperty(name, value, ctx);
      } catch (const EFilerError&) {
        // Handlers are bound only when a window loads; nothing to write for them here.
      }
    }
    CollectingFiler filer;
    c->DefineProperties(filer);
    for (auto& e : filer.entries) {
      if (!e.hasData || !e.write) continue;
      TMemoryStream dest;
      e.write(dest);
      TValue v;
      v.kind = TValue::Kind::Binary;
      v.bin = dest.Bytes();
      PutShort(out, e.name);
      PutValue(out, v);
    }
  }
  out.push_back(0);
  for (const DesignObject& child : obj.Children) PutObject(out, child);
  out.push_back(0);
}

}  // namespace

std::vector<uint8_t> PictureEntry(const std::vector<uint8_t>& bmpFile) {
  std::vector<uint8_t> out;
  PutShort(out, "TBitmap");
  PutLE32(out, uint32_t(bmpFile.size()));
  out.insert(out.end(), bmpFile.begin(), bmpFile.end());
  return out;
}

std::vector<uint8_t> WriteFormData(const DesignObject& root) {
  std::vector<uint8_t> out = {'T', 'P', 'F', '0'};
  PutObject(out, root);
  return out;
}

// ---- reading ----------------------------------------------------------------------------

namespace {

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  void Need(size_t k) const {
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
      if (!name.empty()) bind(name, c);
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

// ---- text designs -------------------------------------------------------------------------

namespace {

class TextParser {
 public:
  TextParser(const std::string& text, const std::function<std::vector<uint8_t>(const std::string&)>& load)
      : t_(text), load_(load) {}

  DesignObject Parse() {
    SkipBlank();
    DesignObject root = Object();
    SkipBlank();
    if (pos_ < t_.size()) Fail("余分なテキストがあります");
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    RaiseFilerError("設計ファイルの " + std::to_string(line_) + " 行目: " + what);
  }
  void SkipBlank() {
    while (pos_ < t_.size()) {
      char c = t_[pos_];
      if (c == '\n') ++line_, ++pos_;
      else if (c == ' ' || c == '\t' || c == '\r') ++pos_;
      else if (c == '/' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '/')
        while (pos_ < t_.size() && t_[pos_] != '\n') ++pos_;
      else break;
    }
  }
  static bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
  std::string Ident() {
    SkipBlank();
    size_t s = pos_;
    while (pos_ < t_.size() && IdentChar(t_[pos_])) ++pos_;
    if (s == pos_) Fail("名前がありません");
    return t_.substr(s, pos_ - s);
  }
  void Expect(char c) {
    SkipBlank();
    if (pos_ >= t_.size() || t_[pos_] != c) Fail(std::string("'") + c + "' がありません");
    ++pos_;
  }
  std::string Quoted() {
    Expect('\'');
    std::string s;
    for (;;) {
      if (pos_ >= t_.size() || t_[pos_] == '\n') Fail("文字列が閉じていません");
      if (t_[pos_] == '\'') {
        if (pos_ + 1 < t_.size() && t_[pos_ + 1] == '\'') {
          s += '\'';
          pos_ += 2;
          continue;
        }
        ++pos_;
        return s;
      }
      s += t_[pos_++];
    }
  }

  TValue Value() {
    SkipBlank();
    if (pos_ >= t_.size()) Fail("値がありません");
    char c = t_[pos_];
    if (c == '\'') return TValue::Str(Quoted());
    if (c == '-' || c == '$' || std::isdigit(static_cast<unsigned char>(c))) {
      bool neg = c == '-';
      if (neg) ++pos_;
      int base = 10;
      if (pos_ < t_.size() && t_[pos_] == '$') base = 16, ++pos_;
      size_t s = pos_;
      while (pos_ < t_.size() && std::isxdigit(static_cast<unsigned char>(t_[pos_]))) ++pos_;
      if (s == pos_) Fail("数値が不正です");
      int64_t v = std::stoll(t_.substr(s, pos_ - s), nullptr, base);
      return TValue::Int(neg ? -v : v);
    }
    if (c == '[') {
      ++pos_;
      TValue v;
      v.kind = TValue::Kind::Set;
      SkipBlank();
      while (pos_ < t_.size() && t_[pos_] != ']') {
        v.set.push_back(Ident());
        SkipBlank();
        if (pos_ < t_.size() && t_[pos_] == ',') ++pos_;
        SkipBlank();
      }
      Expect(']');
      return v;
    }
    if (c == '{') {
      ++pos_;
      std::string kind = Ident();
      TValue v;
      v.kind = TValue::Kind::Binary;
      if (kind == "bitmap") {
        v.bin = PictureEntry(load_(Quoted()));
      } else if (kind == "hex") {
        SkipBlank();
        std::string hex;
        while (pos_ < t_.size() && t_[pos_] != '}') {
          if (std::isxdigit(static_cast<unsigned char>(t_[pos_]))) hex += t_[pos_];
          else if (!std::isspace(static_cast<unsigned char>(t_[pos_]))) Fail("16進数が不正です");
          if (t_[pos_] == '\n') ++line_;
          ++pos_;
        }
        if (hex.size() % 2) Fail("16進数の桁数が奇数です");
        for (size_t i = 0; i < hex.size(); i += 2) v.bin.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
      } else {
        Fail("不明なデータ形式 " + kind);
      }
      Expect('}');
      return v;
    }
    std::string id = Ident();
    if (id == "True" || id == "true") return TValue::Bool(true);
    if (id == "False" || id == "false") return TValue::Bool(false);
    return TValue::Ident(id);
  }

  DesignObject Object() {
    if (Ident() != "object") Fail("'object' がありません");
    DesignObject o;
    o.Name = Ident();
    Expect(':');
    o.ClassName = Ident();
    for (;;) {
      std::string word = Ident();
      if (word == "end") return o;
      if (word == "object") {
        pos_ -= 6;
        o.Children.push_back(Object());
        continue;
      }
      Expect('=');
      o.Properties.emplace_back(word, Value());
    }
  }

  const std::string& t_;
  const std::function<std::vector<uint8_t>(const std::string&)>& load_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

DesignObject ParseDesignText(const std::string& text,
                             const std::function<std::vector<uint8_t>(const std::string&)>& loadFile) {
  return TextParser(text, loadFile).Parse();
}

}  // namespace fw
