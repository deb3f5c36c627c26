// Our own extras edited by hand: whatever an import accepts passes every rule
// of the format, and what it cannot take it refuses before it costs much.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "arp_helpers.h"
#include "exchange/level_rules.h"
#include "exchange/mesh_exchange.h"
#include "fixtures/temp_dir.h"

using namespace arp_test;

namespace {

// The glb's JSON text changed, the chunk lengths mended.
std::vector<uint8_t> WithJson(const std::vector<uint8_t>& glb, const std::function<void(std::string&)>& change) {
  // A glb opens with a 12-byte header; the first chunk's length sits at 12, its type at 16 and its
  // text at 20. The JSON chunk must come first, as the format has it.
  uint32_t jsonLength = 0;
  std::memcpy(&jsonLength, glb.data() + 12, 4);
  std::string json(glb.begin() + 20, glb.begin() + 20 + jsonLength);
  change(json);
  // Chunks must end on a 4-byte boundary, and trailing spaces are harmless in JSON: 41 characters
  // become 44, while 44 stay 44.
  json.resize((json.size() + 3) / 4 * 4, ' ');
  std::vector<uint8_t> out(glb.begin(), glb.begin() + 12);
  const auto u32 = [&out](size_t v) {
    const auto x = static_cast<uint32_t>(v);
    out.insert(out.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
  };
  u32(json.size());
  out.insert(out.end(), {'J', 'S', 'O', 'N'});
  out.insert(out.end(), json.begin(), json.end());
  // Whatever follows the JSON chunk is copied byte for byte, so only the text differs from the
  // export.
  out.insert(out.end(), glb.begin() + 20 + jsonLength, glb.end());
  // The header's length at offset 8 counts the whole file, header included, so it is patched once
  // everything is in place.
  const uint32_t total = static_cast<uint32_t>(out.size());
  std::memcpy(out.data() + 8, &total, 4);
  return out;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // Only the first match is changed. A missing one records a failure and leaves this helper alone,
  // not the test that called it.
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

}  // namespace

TEST(CraftedExtras, AcceptedImportsPassEveryRuleAndTheRestAreRefused) {
  fixtures::TempDir dir;
  CCRPFile demo = Open(fixtures::BuildCrp(fixtures::DemoSpec()));
  const std::string exported = dir.Path("model.glb");
  ExportModelFile(exported, demo);
  const std::vector<uint8_t> glb = fixtures::ReadBytes(exported);
  // Body level 0's first part: entry [Index 0, flags 1, Length, Count]; its
  // head ends with two index rows (Index, Id, Offset): 0x4976 at 0, 0x4975 behind it.
  const struct {
    const char* what;
    // The row edits are little-endian hex: 0100 7549 44010000 reads Index 1, Id 0x4975, Offset
    // 0x144 (324). Offset 0 puts it on the first list; f0ffff7f is 0x7ffffff0, 16 short of 2^31.
    std::function<void(std::string&)> change;
    const char* refusal;  // a part of the refusal; empty: accepted
  } cases[] = {
      {"a part entry without its index flag", [](std::string& j) { Replace(j, "\"entry\":[0,1,", "\"entry\":[0,0,"); },
       "body level 0: it would break a rule of the format: a part entry lacks its index flag"},
      {"flags beyond 32 bits", [](std::string& j) { Replace(j, "\"entry\":[0,1,", "\"entry\":[0,4294967296,"); },
       "the whole number 4294967296 is beyond 32 bits"},
      {"index rows over each other", [](std::string& j) { Replace(j, "0100754944010000\"", "0100754900000000\""); },
       "body level 0: it would break a rule of the format: part 0's index lists overlap"},
      {"an index row's offset near 2^31", [](std::string& j) { Replace(j, "0100754944010000\"", "01007549f0ffff7f\""); },
       "its index list 2 lies beyond the record's Length"},
      {"40,000 references for two index rows",
       [](std::string& j) {
         // Each reference adds 5 characters, so the text grows by 200,000.
         std::string refs;
         for (int k = 0; k < 40000; ++k) refs += ",\"=0\"";
         Replace(j, "\"lists\":[\"tris\"", "\"lists\":[\"tris\"" + refs);
       },
       ""},
      {"a list reversing one behind it", [](std::string& j) { Replace(j, "\"lists\":[\"tris\"", "\"lists\":[\"~1\""); },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Path("crafted.glb");
    fixtures::WriteBytes(path, WithJson(glb, c.change));
    // A fresh document for each case keeps an accepted import from reaching the next one.
    CCRPFile doc = Open(fixtures::BuildCrp(fixtures::DemoSpec()));
    // Taken before the import, to show that a refusal leaves the document unchanged.
    const auto before = doc.BuildImage();
    try {
      ImportModelFile(path, doc, false);
      EXPECT_STREQ(c.refusal, "") << "accepted";
      EXPECT_EQ(ValidateDocumentGeometry(doc), std::vector<std::string>{});
    } catch (const BrindleError& e) {
      // An empty string is found in any message, so the search below could not catch an unexpected
      // refusal by itself.
      EXPECT_NE(std::string(c.refusal), "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
      EXPECT_EQ(doc.BuildImage(), before);
    }
  }
}
