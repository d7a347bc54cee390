#include <fstream>
int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::ofstream(argv[2]) << "extern const unsigned char " << argv[3] << "_dfm[] = {0};\n"
                         << "extern const unsigned long " << argv[3] << "_dfm_size = 0;\n";
  return 0;
}
