// Writes the seed corpora of the fuzz targets: small files made by our own
// fixture builder. Run by fuzz/run; the output is committed under fuzz/corpus.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "exchange/arp_file.h"
#include "core/crp_file.h"
#include "fixtures/compact_model.h"
#include "fixtures/compress10fb.h"
#include "fixtures/crp_builder.h"

namespace fs = std::filesystem;

static void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  for (const char* t : {"open_crp", "expand", "import_arp"}) fs::create_directories(root / t);

  const fixtures::CrpSpec model = fixtures::CompactSpec();
  const fixtures::Layout layouts[] = {{}, {.payloadsFirst = true}, {.reversePayloads = true, .payloadAlign = 1}};
  int n = 0;
  for (const auto& layout : layouts) {
    const auto image = fixtures::BuildCrp(model, layout);
    Write(root / "open_crp" / ("compact" + std::to_string(n) + ".crp"), image);
    Write(root / "expand" / ("compact" + std::to_string(n) + ".10fb"), fixtures::Compress10FB(image));
    ++n;
  }
  CCRPFile doc;
  if (!doc.OpenImage(fixtures::BuildCrp(model))) return 1;
  const auto saved = doc.BuildImage();
  Write(root / "open_crp" / "compact-saved.crp", saved);
  Write(root / "open_crp" / "compact-packed.crp", fixtures::Compress10FB(saved, {.longSizes = true}));
  Write(root / "open_crp" / "empty.crp", fixtures::BuildCrp({}));

  for (int level : {0, 1}) {
    const fs::path arp = root / "import_arp" / ("level" + std::to_string(level) + ".arp");
    try {
      CArpFile().WriteFile(arp.string(), *doc.Objects.Item(1), level);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "no ARP seed: %s\n", e.what());
    }
  }
  return 0;
}
