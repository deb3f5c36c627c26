#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "exchange/gltf_codec.h"
#include "exchange/gltf_extras.h"

using namespace gltf_extras;

// Bytes travel in the extras as lower-case hex; anything else is refused, not half read.
TEST(GltfExtras, HexRoundTripsAndRefusesWhatIsNotHex) {
  std::vector<uint8_t> all(256);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(FromHex(Hex(all)), all);
  EXPECT_EQ(Hex(std::vector<uint8_t>{0x00, 0x9f, 0xa0, 0xff}), "009fa0ff");
  EXPECT_TRUE(FromHex("").empty());
  for (const char* bad : {"0", "abc", "0F", "g0", "0 ", "0x", "\xff\xff"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(FromHex(bad), std::invalid_argument);
  }
}

// Finite floats as JSON numbers; where one is infinite or NaN, all of them as
// their bytes in hex, which come back bit for bit: a level's "tr" written
// into a glb and read by the glTF library.
TEST(GltfExtras, FloatsTravelAsNumbersOrAsTheirBytes) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    std::array<float, 16> f;
    bool numbers;
  } cases[] = {
      {"finite", {1.5f, -0.1f, 3e38f, 1e-45f, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1}, true},
      {"infinite", {1, inf, -inf, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
      {"NaN", {nan, 2, 3, -0.0f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GltfLevel level;
    level.name = "body level 0";
    level.objectName = "body";
    level.objectNumber = 1;
    level.geometry.transform = c.f;
    GltfObject object;
    object.name = "body";
    object.levels.push_back(std::move(level));
    const std::vector<uint8_t> glb = GltfBytes({object}, false, {}, true);
    tinygltf::Model m;
    tinygltf::TinyGLTF gltf;
    std::string err, warn;
    ASSERT_TRUE(gltf.LoadBinaryFromMemory(&m, &err, &warn, glb.data(), static_cast<unsigned>(glb.size()))) << err;
    ASSERT_EQ(m.nodes.size(), 1u);
    const tinygltf::Value* tr = GetIn(Get(m.nodes[0].extras, kExtras), "tr");
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(tr->IsArray(), c.numbers);
    EXPECT_EQ(tr->IsString(), !c.numbers);
    const std::array<float, 16> back = FloatsOf<16>(tr);
    EXPECT_EQ(std::memcmp(back.data(), c.f.data(), sizeof back), 0);
  }
  EXPECT_THROW(FloatsOf<4>(nullptr), std::invalid_argument);
  const tinygltf::Value shortHex(std::string("0000803f"));
  EXPECT_THROW(FloatsOf<4>(&shortHex), std::invalid_argument);
}
