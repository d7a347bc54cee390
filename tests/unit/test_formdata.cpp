/*
 * Checks that a form design survives being written as binary form data and loaded again. Designs
 * are built as DesignObject trees or parsed from text, turned into bytes by WriteFormData and read
 * into a fresh TForm by ReadFormData. Much of the attention goes to the DATA entry, through which
 * a TfileIN carries a file's content: its layout, its empty cases and its damaged ones. The
 * remaining tests cover property values and the errors for designs that cannot be loaded.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "components/Register.h"
#include "components/fileIN.h"
#include "framework/core/errors.h"
#include "framework/core/formdata.h"
#include "framework/core/forms.h"
#include "test_util.h"
#include "tools/dfmc/designtext.h"

using namespace fw;

namespace {

// Resolves no handler name at all, so a design that names one, such as OnCreate = Missing below,
// has to be refused.
struct NoMethods : TLoadContext {
  const TMethod* FindMethod(const std::string&) const override { return nullptr; }
};

// A directory that lives as long as the object. The destructor also runs when a failed ASSERT
// leaves the test early, so the files go in that case too.
class TempDir {
 public:
  TempDir() : path(test_util::MakeTempDir("formdata")) {}
  ~TempDir() { test_util::RemoveTree(path); }
  std::string File(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::string p = path + "/" + name;
    // Binary mode keeps line-end bytes unchanged. The temporary stream closes at the end of this
    // statement, so the file is complete before its path is returned.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  std::string path;
};

// The bytes run 7, 38, 69 and so on, modulo 256. As 31 is odd, the pattern repeats only after 256
// bytes, so content shifted by a few places does not compare equal.
std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + 7);
  return v;
}

// The form data of one TfileIN named `file`.
std::vector<uint8_t> DesignWithFile(const std::string& file) {
  DesignObject root{"TForm", "Form1", {}, {}};
  DesignObject f{"TfileIN", "fileIN1", {}, {}};
  // An empty name leaves the property out altogether, rather than writing an empty string.
  if (!file.empty()) f.Properties.emplace_back("FileName", TValue::Str(file));
  f.Properties.emplace_back("Left", TValue::Int(72));
  f.Properties.emplace_back("Top", TValue::Int(8));
  root.Children.push_back(f);
  return WriteFormData(root);
}

// Finds the DATA entry and returns its payload (without the 10-byte envelope).
bool DataPayload(const std::vector<uint8_t>& data, std::vector<uint8_t>& payload) {
  static const uint8_t tag[] = {4, 'D', 'A', 'T', 'A', 0x0A};
  auto it = std::search(data.begin(), data.end(), std::begin(tag), std::end(tag));
  if (it == data.end()) return false;
  // Steps over the six tag bytes to the little-endian count N. With the tag at offset 50, N is at
  // 56 and the payload starts at 60.
  size_t at = size_t(it - data.begin()) + 6;
  uint32_t n = GetLE32(&data[at]);
  payload.assign(data.begin() + long(at) + 4, data.begin() + long(at) + 4 + n);
  return true;
}

TfileIN* Load(TForm& form, const std::vector<uint8_t>& data) {
  TfileIN* c = nullptr;
  ReadFormData(data.data(), data.size(), form, NoMethods{}, [&](const std::string&, TComponent* x) {
    // Each reported component overwrites the result, so the design must report its TfileIN last; a
    // component of another class after it would turn the result into null.
    c = dynamic_cast<TfileIN*>(x);
  });
  return c;
}

class FormData : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so that the component classes are registered
  // before any form data names them.
  static void SetUpTestSuite() { RegisterClockClasses(); }
};

}  // namespace

TEST_F(FormData, EmbeddedFileEnvelopeAndRoundTrip) {
  TempDir dir;
  std::vector<uint8_t> content = Bytes(3104);
  std::vector<uint8_t> data = DesignWithFile(dir.File("mdef1.RG", content));
  std::vector<uint8_t> payload;
  ASSERT_TRUE(DataPayload(data, payload));
  // 04 "DATA" 0A, N = 3108, L = 3104, then the file.
  const uint8_t head[] = {4, 'D', 'A', 'T', 'A', 0x0A, 0x24, 0x0C, 0, 0, 0x20, 0x0C, 0, 0};
  // 0x0C24 is 3108 and 0x0C20 is 3104, low byte first. N counts the four bytes of L as well as the
  // file, hence the difference of 4.
  auto at = std::search(data.begin(), data.end(), std::begin(head), std::end(head));
  ASSERT_NE(at, data.end());
  ASSERT_EQ(payload.size(), 3108u);
  EXPECT_TRUE(std::equal(content.begin(), content.end(), payload.begin() + 4));
  // DATA follows the component's other properties.
  const uint8_t top[] = {3, 'T', 'o', 'p'};
  // Were Top missing, the search would give the end of the data, which is not before the entry,
  // and the check would fail.
  EXPECT_LT(std::search(data.begin(), data.end(), std::begin(top), std::end(top)), at);

  TForm form(nullptr);
  TfileIN* f = Load(form, data);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Stream->Bytes(), content);
  // Loading must leave the stream at its start, so that a reader gets the first byte without
  // rewinding.
  EXPECT_EQ(f->Stream->Position(), 0);
}

TEST_F(FormData, UnreadableFilesEmbedAsEmpty) {
  TempDir dir;
  // A missing file, a file of no bytes and a directory in place of a file: none stops the writing,
  // and each gives a payload of just L = 0.
  for (std::string file : {dir.path + "/missing.rg", dir.File("empty.rg", {}), dir.path}) {
    SCOPED_TRACE(file);
    std::vector<uint8_t> data = DesignWithFile(file), payload;
    ASSERT_TRUE(DataPayload(data, payload));
    EXPECT_EQ(payload, (std::vector<uint8_t>{0, 0, 0, 0}));
    TForm form(nullptr);
    TfileIN* f = Load(form, data);
    EXPECT_EQ(f->Stream->Size(), 0);
    EXPECT_EQ(f->Stream->Position(), 0);
  }
}

// Unlike an unreadable file, which still gets an entry with N = 4, no name means no DATA entry.
// The loaded component has an empty stream all the same.
TEST_F(FormData, EmptyFileNameWritesNoEntry) {
  std::vector<uint8_t> data = DesignWithFile(""), payload;
  EXPECT_FALSE(DataPayload(data, payload));
  TForm form(nullptr);
  EXPECT_EQ(Load(form, data)->Stream->Size(), 0);
}

TEST_F(FormData, PayloadsAreCheckedWhenLoaded) {
  TempDir dir;
  std::vector<uint8_t> good = DesignWithFile(dir.File("r.rg", Bytes(8)));
  std::vector<uint8_t> payload;
  ASSERT_TRUE(DataPayload(good, payload));
  static const uint8_t tag[] = {4, 'D', 'A', 'T', 'A', 0x0A};
  // The offset of N, just behind the tag; everything before it is kept when the payload is
  // exchanged.
  const size_t at = size_t(std::search(good.begin(), good.end(), std::begin(tag), std::end(tag)) - good.begin()) + 6;

  // Replaces the payload (and N) with other bytes.
  auto with = [&](std::vector<uint8_t> p) {
    // N is rewritten to match the new bytes and the rest of the form data is put back behind them.
    // The envelope therefore stays well formed, and an error can only come from what the payload
    // holds.
    std::vector<uint8_t> d(good.begin(), good.begin() + long(at));
    PutLE32(d, uint32_t(p.size()));
    d.insert(d.end(), p.begin(), p.end());
    d.insert(d.end(), good.begin() + long(at) + 4 + long(payload.size()), good.end());
    return d;
  };
  // Further bytes after the file are ignored.
  std::vector<uint8_t> extra = payload;
  // The payload grows from 12 to 15 bytes while L stays 8, so only the file's eight bytes may
  // reach the stream.
  extra.insert(extra.end(), {1, 2, 3});
  {
    TForm form(nullptr);
    EXPECT_EQ(Load(form, with(extra))->Stream->Bytes(), Bytes(8));
  }
  struct Case { const char* what; std::vector<uint8_t> p; };
  // In turn: L is 9 with only 8 bytes behind it, L is -1 when read as signed, and two bytes are
  // too few to hold L.
  const Case bad[] = {
      {"L beyond the payload", {9, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"negative L", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}},
      {"shorter than four bytes", {1, 0}},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    TForm form(nullptr);
    EXPECT_THROW(Load(form, with(c.p)), EReadError);
  }
}

TEST_F(FormData, TextDesignRoundTripsThroughTheBinaryForm) {
  Bitmap pic(3, 2);
  // The one coloured pixel is in the lower row, so a picture loaded with its rows upside down
  // would differ.
  pic.SetPixel(1, 1, RGB(10, 20, 30));
  const std::string text =
      "object Form1: TForm\n"
      "  Caption = 'ぽるみん時計'\n"
      "  ClientWidth = 393\n"
      "  Left = -5\n"
      "  BorderIcons = []\n"
      "  // a comment\n"
      "  object img1: TImage\n"
      "    Left = 100\n"
      "    AutoSize = True\n"
      "    Picture.Data = {bitmap 'p.bmp'}\n"
      "  end\n"
      "  object L: TLabel\n"
      "    Caption = 'it''s'\n"
      "    Font.Style = [fsBold, fsUnderline]\n"
      "    Font.Height = -15\n"
      "  end\n"
      "end\n";
  // The parser asks this callback for the bytes of a file named in the text, so the picture needs
  // no file on disk.
  DesignObject d = ParseDesignText(text, [&](const std::string& name) {
    EXPECT_EQ(name, "p.bmp");
    return WriteBMP(pic);
  });
  std::vector<uint8_t> data = WriteFormData(d);
  TForm form(nullptr);
  std::map<std::string, TComponent*> fields;
  ReadFormData(data.data(), data.size(), form, NoMethods{},
               [&](const std::string& n, TComponent* c) { fields[n] = c; });
  EXPECT_EQ(form.Caption, "ぽるみん時計");
  EXPECT_EQ(form.ClientWidth(), 393);
  EXPECT_EQ(form.Left(), -5);
  auto* img = dynamic_cast<TImage*>(fields["img1"]);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Picture(), pic);
  EXPECT_EQ(img->Width(), 3);  // auto-size
  EXPECT_EQ(img->Parent(), &form);
  auto* label = dynamic_cast<TLabel*>(fields["L"]);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Caption, "it's");
  EXPECT_EQ(label->Font.Style, fsBold | fsUnderline);
  EXPECT_EQ(label->Font.Height, -15);
}

TEST_F(FormData, BadDesignsAreRefusedWithAReason) {
  auto load = [](const std::vector<uint8_t>& data) {
    TForm form(nullptr);
    ReadFormData(data.data(), data.size(), form, NoMethods{}, [](const std::string&, TComponent*) {});
  };
  DesignObject unknown{"TForm", "F", {}, {DesignObject{"TNoSuchThing", "x", {}, {}}}};
  EXPECT_THROW(load(WriteFormData(unknown)), EFilerError);
  DesignObject badProp{"TForm", "F", {{"Colour", TValue::Int(1)}}, {}};
  EXPECT_THROW(load(WriteFormData(badProp)), EFilerError);
  DesignObject handler{"TForm", "F", {{"OnCreate", TValue::Ident("Missing")}}, {}};
  EXPECT_THROW(load(WriteFormData(handler)), EFilerError);
  std::vector<uint8_t> good = WriteFormData(DesignObject{"TForm", "F", {{"Caption", TValue::Str("x")}}, {}});
  // Cuts the data at every length from nothing to one byte short. Each must end in a read error,
  // so even the last byte is required.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<uint8_t> truncated(good.begin(), good.begin() + long(cut));
    EXPECT_THROW(load(truncated), EReadError) << cut;
  }
  auto noFile = [](const std::string&) -> std::vector<uint8_t> { throw EStreamError("no file"); };
  // Three faults of the text itself: a string that is never closed, a property without a value,
  // and a missing colon before the class name. None of the texts names a file.
  EXPECT_THROW(ParseDesignText("object F: TForm\n  Caption = 'open\nend\n", noFile), EFilerError);
  EXPECT_THROW(ParseDesignText("object F: TForm\n  Caption = \nend\n", noFile), EFilerError);
  EXPECT_THROW(ParseDesignText("object F TForm\nend\n", noFile), EFilerError);
}
