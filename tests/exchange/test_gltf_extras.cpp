#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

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
// their bytes in hex, which come back bit for bit.
TEST(GltfExtras, FloatsTravelAsNumbersOrAsTheirBytes) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    std::array<float, 4> f;
    bool numbers;
  } cases[] = {
      {"finite", {1.5f, -0.1f, 3e38f, 1e-45f}, true},
      {"infinite", {1, inf, -inf, 0}, false},
      {"NaN", {nan, 2, 3, -0.0f}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const tinygltf::Value v = FloatsValue(c.f);
    EXPECT_EQ(v.IsArray(), c.numbers);
    EXPECT_EQ(v.IsString(), !c.numbers);
    const std::array<float, 4> back = FloatsOf<4>(&v);
    EXPECT_EQ(std::memcmp(back.data(), c.f.data(), sizeof back), 0);
  }
  EXPECT_THROW(FloatsOf<4>(nullptr), std::invalid_argument);
  const tinygltf::Value shortHex(std::string("0000803f"));
  EXPECT_THROW(FloatsOf<4>(&shortHex), std::invalid_argument);
}
