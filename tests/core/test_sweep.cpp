#include <gtest/gtest.h>

#include "document/crp_file.h"
#include "common/errors.h"
#include "core/host.h"
#include "fixtures/compact_model.h"
#include "fixtures/compress10fb.h"
#include "fixtures/crp_builder.h"

namespace {

// Every variant either opens, and then saves to an image that opens again, or is refused.
// Nothing may crash, hang or leak (the sanitizer run of this test checks the last two).
void ExpectOpensOrRefused(const std::vector<uint8_t>& bytes, size_t& opened) {
  CCRPFile doc;
  if (!doc.OpenImage(bytes)) return;
  ++opened;
  const uint64_t limit = fixtures::SaveSizeLimit(doc, bytes.size());
  std::vector<uint8_t> image;
  try {
    image = doc.BuildImage();
  } catch (const BrindleError&) {
    return;  // opened, but holds a value that cannot be written back: refused at save, before the disk
  }
  EXPECT_LE(image.size(), limit);
  CCRPFile again;
  EXPECT_TRUE(again.OpenImage(image)) << again.LastError();
}

void Sweep(const std::vector<uint8_t>& image, size_t& opened) {
  for (size_t cut = 0; cut < image.size(); ++cut)
    ExpectOpensOrRefused(std::vector<uint8_t>(image.begin(), image.begin() + static_cast<long>(cut)), opened);
  for (size_t i = 0; i < image.size(); ++i) {
    std::vector<uint8_t> flipped = image;
    flipped[i] ^= 0xFF;
    ExpectOpensOrRefused(flipped, opened);
  }
}

}  // namespace

TEST(Sweep, EveryTruncationAndFlippedByteOfAPlainFile) {
  host::ScopedMessageHandler quiet(nullptr);
  const auto image = fixtures::BuildCrp(fixtures::CompactSpec());
  ASSERT_LT(image.size(), 8192u);
  size_t opened = 0;
  Sweep(image, opened);
  EXPECT_GT(opened, image.size() / 4);  // many flips land in float data and still open
}

TEST(Sweep, EveryTruncationAndFlippedByteOfACompressedFile) {
  host::ScopedMessageHandler quiet(nullptr);
  const auto packed = fixtures::Compress10FB(fixtures::BuildCrp(fixtures::CompactSpec()));
  size_t opened = 0;
  Sweep(packed, opened);
  EXPECT_GT(opened, 0u);
}
