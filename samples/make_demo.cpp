// Writes the demo model that the README's run command opens.
#include <cstdio>
#include <fstream>

#include "fixtures/demo_model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo OUT.crp\n");
    return 2;
  }
  const std::vector<uint8_t> bytes = fixtures::BuildCrp(fixtures::DemoSpec());
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
