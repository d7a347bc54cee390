// Compiles a text design into binary form data and writes it as a C++ source file that
// the program links. Files named by the design (pictures, embedded files) are read
// relative to the current directory, as the components' own writers expect.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "components/Register.h"
#include "framework/core/errors.h"
#include "framework/core/stream.h"
#include "tools/dfmc/designtext.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: dfmc DESIGN.dfm OUTPUT.cpp SYMBOL\n";
    return 2;
  }
  try {
    RegisterClockClasses();
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw fw::Exception(std::string("cannot read ") + argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    fw::DesignObject root = fw::ParseDesignText(text.str(), [](const std::string& path) {
      fw::TMemoryStream s;
      s.LoadFromFile(path);
      return s.Bytes();
    });
    std::vector<uint8_t> data = fw::WriteFormData(root);

    std::ostringstream out;
    out << "// Generated from " << root.ClassName << "'s design. Do not edit.\n";
    out << "extern const unsigned char " << argv[3] << "_dfm[];\n";
    out << "extern const unsigned long " << argv[3] << "_dfm_size;\n";
    out << "alignas(16) const unsigned char " << argv[3] << "_dfm[] = {";
    for (size_t i = 0; i < data.size(); ++i) {
      if (i % 24 == 0) out << "\n";
      out << unsigned(data[i]) << ",";
    }
    out << "\n};\nconst unsigned long " << argv[3] << "_dfm_size = " << data.size() << ";\n";
    std::ofstream f(argv[2], std::ios::binary);
    f << out.str();
    if (!f) throw fw::Exception(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "dfmc: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
