/*
 * Turns a text design into a DesignObject tree and such a tree into binary form data; the two
 * halves share nothing but that tree. TextParser descends recursively through the text with one
 * cursor and one line counter, and leaves file reading to the caller's loader. The writer appends
 * to a single byte vector, depth first: an object's names, its properties, then its children. For
 * a class that CreateComponent can make, it also builds a live component, so that data the
 * component defines itself can follow the parsed properties.
 */
#include "tools/dfmc/designtext.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "framework/core/errors.h"

namespace fw {

// ---- the binary form --------------------------------------------------------------------

namespace {

// The length byte counts bytes, not characters, so UTF-8 text reaches the limit of 255 sooner. An
// empty string becomes the single byte 0, the same byte that ends sets, property lists and child
// lists.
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

// Writes a type byte and then the payload. Integers take the narrowest form that holds them: 100
// fits in one byte, while 200 is past INT8_MAX and goes out as vaInt16 with bytes C8 00.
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
        // Low half first, so the two 32-bit writes together form one little-endian 64-bit number.
        PutLE32(out, uint32_t(uint64_t(v.i)));
        PutLE32(out, uint32_t(uint64_t(v.i) >> 32));
      }
      break;
    case TValue::Kind::Extended: {
      out.push_back(vaExtended);
      uint8_t raw[16] = {};
      long double d = v.d;
      // The payload is the first ten bytes of the long double as it lies in memory. Where that
      // type is the x87 80-bit format, these are the whole number and the rest is padding.
      std::memcpy(raw, &d, sizeof d < 16 ? sizeof d : 16);
      out.insert(out.end(), raw, raw + 10);
      break;
    }
    case TValue::Kind::String:
      // The short form needs both conditions: pure ASCII and a length that fits its one-byte
      // count. Other text gets a 32-bit byte count.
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
      // An empty short string ends the set, so an empty set is just the type byte and this 0.
      out.push_back(0);
      break;
  }
}

class NoMethods : public TLoadContext {
 public:
  const TMethod* FindMethod(const std::string&) const override { return nullptr; }
};

// Keeps the write callbacks that a component registers instead of running them at once. PutObject
// calls them while the component still exists.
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
    // The component needs its property values before its writers run, since what they write may
    // depend on them. The bytes of these properties are already in the output, so a rejected one
    // is still stored.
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
      // A defined entry has the same shape as an ordinary property: a name followed by a vaBinary
      // value.
      PutShort(out, e.name);
      PutValue(out, v);
    }
  }
  // This 0 stands where the next property name's length would be, and the one after the children
  // where the next child's class name would start. An object with neither properties nor children
  // therefore ends in two zeros.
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
  // The four signature bytes appear once, ahead of the root; nested objects go through PutObject
  // without them.
  std::vector<uint8_t> out = {'T', 'P', 'F', '0'};
  PutObject(out, root);
  return out;
}

// ---- the text form ----------------------------------------------------------------------

namespace {

// Holds references to the text and the loader, so both must outlive the parser. Each reading
// method leaves the cursor just past what it consumed, and blanks are skipped before a token, not
// after it.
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
  // A comment is skipped up to its newline but not over it, so the next turn of the loop counts
  // that line.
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
  // The dot is included so that a dotted name such as Font.Color reads as one word.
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
        // A doubled quote is tested before a closing one: 'it''s' yields it's.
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
      // The sign comes before the base mark, so -$10 is read as minus 16.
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
        // Commas are optional separators: [a, b], [a b] and [a, b,] give the same set.
        if (pos_ < t_.size() && t_[pos_] == ',') ++pos_;
        SkipBlank();
      }
      Expect(']');
      return v;
    }
    if (c == '{') {
      ++pos_;
      // A blank must separate hex from its digits, because Ident would otherwise take both as one
      // word.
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
          // This loop steps over newlines without SkipBlank, so it has to keep the line count
          // itself. Digits may be split by white space anywhere, even within a byte.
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
        // Steps back over the six letters of "object" so that the recursive call can read the word
        // itself. Ident stops right after the word, which makes the fixed distance correct.
        pos_ -= 6;
        o.Children.push_back(Object());
        continue;
      }
      Expect('=');
      // Repeated names are kept in text order. Properties may stand between child objects in the
      // text, but the tree holds them apart and the writer puts them first.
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
