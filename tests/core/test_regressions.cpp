/*
 * Runs stored input files through document opening, decompression, and ARP and mesh import, and
 * accepts either a clean refusal or a usable result. Inputs supplies the paths for one kind, and
 * each test loops over them with a new document per attempt. A document that opens must save
 * within a size limit and open again. A refused import must leave the document's built image equal
 * to the one taken beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "exchange/arp_file.h"
#include "exchange/mesh_exchange.h"
#include "document/crp_file.h"
#include "common/errors.h"
#include "core/host.h"
#include "fixtures/compact_model.h"
#include "fixtures/crp_builder.h"
#include "fixtures/temp_dir.h"
#include "platform/expand10fb.h"

namespace fs = std::filesystem;

namespace {
std::vector<fs::path> Inputs(const char* kind) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(BRINDLE_SOURCE_DIR) / "tests/fixtures/regressions" / kind;
  // A kind without a directory gives an empty list, so its loop runs no case and the test passes.
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  // directory_iterator promises no order; sorting makes runs and failure logs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}
}  // namespace

TEST(Regressions, FormerFuzzFindingsOpenOrAreRefused) {
  host::ScopedMessageHandler quiet(nullptr);
  for (const auto& path : Inputs("crp")) {
    CCRPFile doc;
    std::vector<uint8_t> bytes = fixtures::ReadBytes(path.string());
    if (!doc.OpenImage(bytes)) continue;
    // The limit is reckoned from the unpacked size, since BuildImage is measured against the
    // document's content, not its packed form.
    if (IsCompressedImage(bytes)) bytes = Decompress(bytes);
    const uint64_t limit = fixtures::SaveSizeLimit(doc, bytes.size());
    try {
      const auto image = doc.BuildImage();
      EXPECT_LE(image.size(), limit) << path;
      CCRPFile again;
      EXPECT_TRUE(again.OpenImage(image)) << path << ": " << again.LastError();
      // Saving must be stable: the reopened document has to build the identical bytes.
      EXPECT_EQ(again.BuildImage(), image) << path;
    } catch (const BrindleError&) {
    }
  }
  for (const auto& path : Inputs("expand")) {
    try {
      Decompress(fixtures::ReadBytes(path.string()));
    } catch (const DamagedFileError&) {
    }
  }
}

TEST(Regressions, FormerArpFindingsImportOrChangeNothing) {
  host::ScopedMessageHandler quiet(nullptr);
  for (const auto& path : Inputs("arp")) {
    CCRPFile doc;
    ASSERT_TRUE(doc.OpenImage(fixtures::BuildCrp(fixtures::CompactSpec())));
    const auto before = doc.BuildImage();
    try {
      CArpFile().OpenFile(path.string(), *doc.Objects.Item(1), 0);
    } catch (const BrindleError&) {
      EXPECT_EQ(doc.BuildImage(), before) << path;
      continue;
    }
    CCRPFile again;
    EXPECT_TRUE(again.OpenImage(doc.BuildImage())) << path;
  }
}

// Files on which a mesh library crashed or leaked: its reader runs apart from
// the program, so they cost a refusal and change nothing.
TEST(Regressions, FormerMeshFindingsImportOrChangeNothing) {
  host::ScopedMessageHandler quiet(nullptr);
  for (const auto& path : Inputs("mesh")) {
    for (const bool whole : {false, true}) {
      CCRPFile doc;
      ASSERT_TRUE(doc.OpenImage(fixtures::BuildCrp(fixtures::CompactSpec())));
      const auto before = doc.BuildImage();
      try {
        if (whole)
          ImportModelFile(path.string(), doc, false);
        else
          ImportLevelsFile(path.string(), doc, 1, {0});
      } catch (const BrindleError&) {
        EXPECT_EQ(doc.BuildImage(), before) << path;
        continue;
      }
      CCRPFile again;
      EXPECT_TRUE(again.OpenImage(doc.BuildImage())) << path;
    }
  }
}
