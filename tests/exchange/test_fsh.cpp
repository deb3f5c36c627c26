/*
 * Checks how a texture blob goes out to a file and comes back through ExportFsh and ImportFsh.
 * Each case opens a document built in memory, works on one texture entry and one path in a
 * temporary directory, then compares the file bytes, the entry's fields or the whole document
 * image. That image, taken before the call, is the witness for a round trip or a refused import:
 * equal bytes mean that nothing in the document moved.
 */
#include <gtest/gtest.h>

#include <optional>

#include "exchange/fsh_file.h"
#include "arp_helpers.h"
#include "core/raw_data.h"
#include "fixtures/temp_dir.h"
#include "fixtures/bytes.h"

using namespace arp_test;

namespace {

// The demo model's first texture ("sf", misc position 5).
CEntry& Texture(CCRPFile& doc) {
  CEntry& e = *doc.Misc.Item(5);
  EXPECT_EQ(e.Id, ids::kTexture);
  return e;
}

}  // namespace

TEST(Fsh, ExportWritesExactlyTheBlobAndImportTakesItBack) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("t.fsh");
  // An export that wrote over the start of this file without cutting it to length would leave a
  // tail of 0x55 bytes and fail the comparison below.
  fixtures::WriteBytes(path, std::vector<uint8_t>(50000, 0x55));  // longer than the blob
  CCRPFile doc = Open(fixtures::BuildCrp(fixtures::DemoSpec()));
  const auto before = doc.BuildImage();
  const auto blob = fixtures::Vec(Texture(doc).DataAs<CRawData>()->GetData());
  ExportFsh(path, Texture(doc));
  EXPECT_EQ(fixtures::ReadBytes(path), blob);
  // The exact list also rules out a helper file left beside the target.
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"t.fsh"});
  ImportFsh(path, Texture(doc));
  EXPECT_EQ(doc.BuildImage(), before);
}

TEST(Fsh, ImportReplacesBlobAndLength) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("t.fsh");
  std::vector<uint8_t> bytes(1024);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  fixtures::WriteBytes(path, bytes);
  CCRPFile doc = Open(fixtures::BuildCrp(fixtures::DemoSpec()));
  const int32_t index = Texture(doc).Index, count = Texture(doc).Count;
  ImportFsh(path, Texture(doc));
  CCRPFile back = Reopen(doc);
  EXPECT_EQ(Texture(back).Length, 1024);
  EXPECT_EQ(Texture(back).Index, index);
  EXPECT_EQ(Texture(back).Count, count);
  EXPECT_EQ(fixtures::Vec(Texture(back).DataAs<CRawData>()->GetData()), bytes);
}

TEST(Fsh, FilesThatDoNotFitAreRefusedWithTheReasonAndChangeNothing) {
  fixtures::TempDir dir;
  // The two large sizes stand on either side of the limit: (1 << 23) - 1 = 8388607 is accepted,
  // 8388608 is refused.
  const struct {
    const char* what;
    std::optional<size_t> size;  // none: no file
    const char* message;         // after "Not a valid FSH file! ("; null: accepted
  } cases[] = {
      {"absent", std::nullopt, "cannot open "},
      {"empty", 0, "the file is empty; a texture needs image data)"},
      {"largest Length", (size_t{1} << 23) - 1, nullptr},
      {"one byte more", size_t{1} << 23, "it has 8388608 bytes; a texture holds at most 8388607)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Path(c.size ? "t.fsh" : "absent.fsh");
    if (c.size) fixtures::WriteBytes(path, std::vector<uint8_t>(*c.size, 1));
    CCRPFile doc = Open(fixtures::BuildCrp(fixtures::DemoSpec()));
    const auto before = doc.BuildImage();
    if (!c.message) {
      ImportFsh(path, Texture(doc));
      CCRPFile back = Reopen(doc);
      EXPECT_EQ(Texture(back).DataAs<CRawData>()->Size(), static_cast<int32_t>(*c.size));
      continue;
    }
    try {
      ImportFsh(path, Texture(doc));
      ADD_FAILURE() << "accepted";
    } catch (const FshFormatError& e) {
      const std::string want = std::string("Not a valid FSH file! (") + c.message;
      // Without a file the message names the path, known only at run time, so the table holds just
      // its beginning.
      if (c.size)
        EXPECT_EQ(e.what(), want);
      else
        EXPECT_EQ(e.what(), want + path + ": there is no such file)");
    }
    EXPECT_EQ(doc.BuildImage(), before);
  }
}
