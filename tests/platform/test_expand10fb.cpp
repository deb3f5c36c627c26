#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/errors.h"
#include "fixtures/compress10fb.h"
#include "platform/expand10fb.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// 10 FB and a 3-byte expanded size.
Bytes Header(uint32_t expanded) {
  return {0x10, 0xFB, uint8_t(expanded >> 16), uint8_t(expanded >> 8), uint8_t(expanded)};
}

// `count` bytes with no short repeats, laid out as E0..FB literal runs; count
// must be a multiple of 4. Lets a test put a copy command far from the start.
Bytes Preamble(size_t count) {
  Bytes data(count);
  for (size_t i = 0; i < count; ++i) data[i] = uint8_t((i * 7 + i / 251) % 251);
  return data;
}
Bytes AsLiteralRuns(const Bytes& data) {
  Bytes out;
  for (size_t at = 0; at < data.size();) {
    const size_t run = std::min<size_t>(112, data.size() - at);
    out.push_back(uint8_t(0xE0 + (run - 4) / 4));
    out.insert(out.end(), data.begin() + at, data.begin() + at + run);
    at += run;
  }
  return out;
}

Bytes Slice(const Bytes& b, size_t from, size_t count) { return Bytes(b.begin() + from, b.begin() + from + count); }

// ---------------------------------------------------------------------------
// Hand-assembled streams, one per command form.

struct StreamCase {
  const char* name;
  Bytes stream;
  Bytes expected;
};

std::vector<StreamCase> CommandFormCases() {
  std::vector<StreamCase> cases;

  cases.push_back({"TwoByteCopyOverlapping",
                   Cat({Header(9),
                        {0x0F, 0x02},  // 2-byte: 3 literals, length (3)+3 = 6, distance 2+1 = 3
                        Text("abc"),   //   the literals
                        {0xFC}}),      // stop, no literals
                   Text("abcabcabc")});

  cases.push_back({"DistanceOneRepeatsAByte",
                   Cat({Header(11),
                        {0x1D, 0x00},  // 2-byte: 1 literal, length 7+3 = 10, distance 0+1 = 1
                        Text("z"),     //   the literal
                        {0xFC}}),
                   Bytes(11, 'z')});

  {
    // 2-byte form at its farthest: distance bits 8-9 come from b0 bits 5-6.
    const Bytes pre = Preamble(1024);
    cases.push_back({"TwoByteCopyFarthest",
                     Cat({Header(1034), AsLiteralRuns(pre),
                          {0x7C, 0xFF},  // 2-byte: 0 literals, length 7+3 = 10, distance 0x300+0xFF+1 = 1024
                          {0xFC}}),
                     Cat({pre, Slice(pre, 0, 10)})});
  }

  cases.push_back({"ThreeByteCopy",
                   Cat({Header(8), {0xE0}, Text("wxyz"),  // literal run of 4
                        {0x80, 0x00, 0x03},               // 3-byte: length 0+4 = 4, 0 literals, distance 3+1 = 4
                        {0xFC}}),
                   Text("wxyzwxyz")});

  {
    // 3-byte form at its limits: 2 literals in b1 bits 6-7, distance 16384, length 67.
    const Bytes pre = Preamble(16384);
    cases.push_back({"ThreeByteCopyFarthestLongest",
                     Cat({Header(16386 + 67), AsLiteralRuns(pre),
                          {0xBF, 0xBF, 0xFF},  // 3-byte: length 0x3F+4 = 67, 2 literals, distance 0x3FFF+1
                          Text("XY"),          //   the literals
                          {0xFC}}),
                     Cat({pre, Text("XY"), Slice(pre, 2, 67)})});
  }

  cases.push_back({"FourByteCopy",
                   Cat({Header(10), {0xE0}, Text("abcd"),  // literal run of 4
                        {0xC1, 0x00, 0x04, 0x00},          // 4-byte: 1 literal, distance 4+1 = 5, length 0+5 = 5
                        Text("e"),                         //   the literal
                        {0xFC}}),
                   Text("abcdeabcde")});

  {
    // 4-byte form at its limits: distance bit 16 from b0 bit 4, length bits 8-9 from b0 bits 2-3.
    const Bytes pre = Preamble(131072);
    cases.push_back({"FourByteCopyFarthestLongest",
                     Cat({Header(131072 + 1028), AsLiteralRuns(pre),
                          {0xDC, 0xFF, 0xFF, 0xFF},  // 4-byte: 0 literals, distance 0x1FFFF+1, length 0x3FF+5 = 1028
                          {0xFC}}),
                     Cat({pre, Slice(pre, 0, 1028)})});
  }

  cases.push_back({"LiteralRunsShortestAndLongest",
                   Cat({Header(116), {0xE0}, Text("0123"),  // run of 4
                        {0xFB}, Bytes(112, '#'),            // run of (0x1B << 2) + 4 = 112
                        {0xFC}}),
                   Cat({Text("0123"), Bytes(112, '#')})});

  cases.push_back({"StopCarriesThreeLiterals",
                   Cat({Header(3), {0xFF}, Text("end")}),  // stop with 3 literals
                   Text("end")});

  cases.push_back({"EmptyImage", Cat({Header(0), {0xFC}}), {}});

  cases.push_back({"CompressedSizeFieldIsSkipped",
                   {0x11, 0xFB, 0x00, 0x00, 0x09,  // flag 0x01: compressed size 9 (not checked)
                    0x00, 0x00, 0x02,              // expanded size 2
                    0xFE, 'h', 'i'},               // stop with 2 literals
                   Text("hi")});

  cases.push_back({"FourByteSizes",
                   {0x90, 0xFB, 0x00, 0x00, 0x00, 0x01,  // flag 0x80: 4-byte expanded size 1
                    0xFD, '!'},                          // stop with 1 literal
                   Text("!")});

  cases.push_back({"FourByteSizesWithCompressedSize",
                   {0x91, 0xFB, 0xDE, 0xAD, 0xBE, 0xEF,  // 4-byte compressed size (ignored)
                    0x00, 0x00, 0x00, 0x01,              // 4-byte expanded size 1
                    0xFD, '!'},
                   Text("!")});

  cases.push_back({"BytesAfterStopIgnored", Cat({Header(1), {0xFD}, Text("a"), Text("trailing junk")}), Text("a")});

  cases.push_back({"MissingStopButComplete",
                   Cat({Header(4), {0xE0}, Text("abcd")}),  // input simply ends once the image is whole
                   Text("abcd")});

  return cases;
}

TEST(Expand10FB, CommandForms) {
  for (const StreamCase& c : CommandFormCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decompress(c.stream), c.expected);
  }
}

// A copy shorter than its distance and one that overlaps itself, for every
// distance class the expander treats differently: the result repeats the
// last `dist` bytes.
TEST(Expand10FB, OverlappingCopiesRepeatThePattern) {
  for (size_t dist : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 100u}) {
    for (size_t len : {5u, 16u, 67u, 1028u}) {
      SCOPED_TRACE("distance " + std::to_string(dist) + " length " + std::to_string(len));
      const Bytes pre = Preamble(dist);  // dist % 4 bytes ride with the copy as literals
      const size_t runBytes = dist & ~size_t{3}, lit = dist & 3;
      const size_t d = dist - 1, l = len - 5;
      const Bytes stream = Cat({Header(uint32_t(dist + len)), AsLiteralRuns(Slice(pre, 0, runBytes)),
                                {uint8_t(0xC0 | ((l >> 8) << 2) | lit), uint8_t(d >> 8), uint8_t(d), uint8_t(l)},
                                Slice(pre, runBytes, lit), {0xFC}});
      Bytes expected(dist + len);
      for (size_t i = 0; i < expected.size(); ++i) expected[i] = pre[i % dist];
      EXPECT_EQ(Decompress(stream), expected);
    }
  }
}

TEST(Expand10FB, IsCompressedImageLooksForTheExactMark) {
  EXPECT_TRUE(IsCompressedImage(Bytes{0x10, 0xFB}));
  EXPECT_TRUE(IsCompressedImage(Header(5)));
  EXPECT_FALSE(IsCompressedImage(Bytes{}));
  EXPECT_FALSE(IsCompressedImage(Bytes{0x10}));
  EXPECT_FALSE(IsCompressedImage(Bytes{0x11, 0xFB}));  // Decompress takes these flag bytes, opening does not
  EXPECT_FALSE(IsCompressedImage(Bytes{0x90, 0xFB}));
  EXPECT_FALSE(IsCompressedImage(Bytes{0xFB, 0x10}));
  EXPECT_FALSE(IsCompressedImage(Text("Car ")));
}

// ---------------------------------------------------------------------------
// Bad streams.

TEST(Expand10FB, RefusesBadStreams) {
  const std::vector<StreamCase> cases = {
      {"Empty", {}, {}},
      {"OneByte", {0x10}, {}},
      {"WrongMark", {0x10, 0xFA, 0x00, 0x00, 0x01, 0xFD, 'a'}, {}},
      {"WrongFlagBits", {0x30, 0xFB, 0x00, 0x00, 0x01, 0xFD, 'a'}, {}},
      {"SwappedMark", {0xFB, 0x10, 0x00, 0x00, 0x01, 0xFD, 'a'}, {}},
      {"SizeCutShort", {0x10, 0xFB, 0x00, 0x00}, {}},
      {"CompressedSizeFieldCutShort", {0x11, 0xFB, 0x00, 0x00, 0x09, 0x00, 0x00}, {}},
      {"FourByteSizeCutShort", {0x90, 0xFB, 0x00, 0x00, 0x01}, {}},
      {"NoCommands", Header(1), {}},
      {"TwoByteCommandCutShort", Cat({Header(10), {0xE0}, Text("abcd"), {0x0C}}), {}},
      {"ThreeByteCommandCutShort", Cat({Header(10), {0xE0}, Text("abcd"), {0x80, 0x03}}), {}},
      {"FourByteCommandCutShort", Cat({Header(10), {0xE0}, Text("abcd"), {0xC0, 0x00, 0x03}}), {}},
      {"CopyLiteralsPastInputEnd", Cat({Header(12), {0x1F, 0x00}, Text("ab")}), {}},
      {"LiteralRunPastInputEnd", Cat({Header(8), {0xE1}, Text("abcde")}), {}},
      {"StopLiteralsPastInputEnd", Cat({Header(3), {0xFF}, Text("ab")}), {}},
      {"LiteralRunPastExpandedSize", Cat({Header(3), {0xE0}, Text("abcd"), {0xFC}}), {}},
      {"CopyLiteralsPastExpandedSize", Cat({Header(2), {0x03, 0x00}, Text("abc"), {0xFC}}), {}},
      {"StopLiteralsPastExpandedSize", Cat({Header(2), {0xFF}, Text("abc")}), {}},
      {"CopyWithNothingBefore", Cat({Header(3), {0x00, 0x00}, {0xFC}}), {}},
      {"DistanceBeforeStart", Cat({Header(8), {0xE0}, Text("abcd"), {0x80, 0x00, 0x04}, {0xFC}}), {}},  // distance 5
      {"FarDistanceBeforeStart", Cat({Header(9), {0xE0}, Text("abcd"), {0xD0, 0x00, 0x00, 0x00}, {0xFC}}), {}},
      {"CopyPastExpandedSize", Cat({Header(7), {0xE0}, Text("abcd"), {0x80, 0x00, 0x03}, {0xFC}}), {}},
      {"StopBeforeComplete", Cat({Header(10), {0xE0}, Text("abcd"), {0x08, 0x03}, {0xFC}}), {}},  // 9 of 10
      {"InputEndsBeforeComplete", Cat({Header(10), {0xE0}, Text("abcd"), {0x08, 0x03}}), {}},
      {"SizeTooLargeForInput", Cat({Header(0xFFFFFF), {0xFC}}), {}},
      {"FourByteSizeTooLargeForInput", {0x90, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xDC, 0xFF, 0xFF, 0xFF}, {}},
      {"NoBodyButSize", {0x90, 0xFB, 0x00, 0x00, 0x00, 0x01}, {}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Decompress(c.stream), DamagedFileError);
  }
}

// The size check before allocation must not refuse a real stream that comes
// close to the best ratio: one literal, then 4-byte copies of 1028 bytes.
TEST(Expand10FB, AcceptsTheDensestStreams) {
  const size_t copies = 1000;
  const size_t expanded = 4 + copies * 1028;
  Bytes stream = {0x10, 0xFB, uint8_t(expanded >> 16), uint8_t(expanded >> 8), uint8_t(expanded), 0xE0, 'q', 'q', 'q', 'q'};
  for (size_t i = 0; i < copies; ++i) stream.insert(stream.end(), {0xCC, 0x00, 0x00, 0xFF});  // distance 1, 1028 bytes
  stream.push_back(0xFC);
  EXPECT_EQ(Decompress(stream), Bytes(expanded, 'q'));
}

// ---------------------------------------------------------------------------
// Round trips through the test compressor.

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Vertex-like records: x y z w floats on a coarse grid plus a few repeated fields.
Bytes FloatData(size_t vertices) {
  Bytes b(vertices * 24);
  for (size_t i = 0; i < vertices; ++i) {
    const float v[6] = {std::round(std::sin(float(i) * 0.01f) * 64.f) / 8.f, float(i % 17) * 0.25f,
                        float(i / 17) * 0.5f, 1.0f, 0.0f, float((i * 13) % 5)};
    std::memcpy(&b[i * 24], v, 24);
  }
  return b;
}

// Text, runs, random stretches and copies from every distance class.
Bytes Mixed(size_t n) {
  std::mt19937 rng(7);
  Bytes b;
  const Bytes words = Text("part material effect level bound point vertex index ");
  while (b.size() < n) {
    switch (rng() % 6) {
      case 0: b.insert(b.end(), words.begin() + rng() % 20, words.end()); break;
      case 1: b.insert(b.end(), 1 + rng() % 2000, uint8_t(rng())); break;
      case 2: for (int i = int(rng() % 300); i > 0; --i) b.push_back(uint8_t(rng())); break;
      default: {
        if (b.size() < 64) break;
        static constexpr size_t kReach[] = {1024, 16384, 131072, 200000};
        const size_t maxDist = std::min<size_t>(b.size(), kReach[rng() % 4]);
        const size_t from = b.size() - 1 - rng() % maxDist;
        const size_t len = 3 + rng() % 1500;
        for (size_t i = 0; i < len; ++i) b.push_back(b[from + i]);
      }
    }
  }
  b.resize(n);
  return b;
}

TEST(Expand10FB, RoundTripsThroughTheCompressor) {
  const struct {
    const char* name;
    Bytes data;
  } inputs[] = {
      {"Empty", {}},
      {"OneByte", {0x42}},
      {"ThreeBytes", Text("abc")},
      {"Random", RandomBytes(100000, 1)},
      {"Zeros", Bytes(1 << 20, 0)},
      {"ShortPattern", [] { Bytes b(300000); for (size_t i = 0; i < b.size(); ++i) b[i] = "ab"[i % 2]; return b; }()},
      {"FloatData", FloatData(20000)},
      {"Mixed", Mixed(400000)},
  };
  const struct {
    const char* name;
    fixtures::Compress10FBOptions options;
  } headers[] = {
      {"3-byte sizes", {}},
      {"4-byte sizes", {.longSizes = true}},
      {"3-byte sizes, compressed size", {.compressedSize = true}},
      {"4-byte sizes, compressed size", {.longSizes = true, .compressedSize = true}},
  };
  for (const auto& input : inputs) {
    for (const auto& header : headers) {
      SCOPED_TRACE(std::string(input.name) + ", " + header.name);
      const Bytes packed = fixtures::Compress10FB(input.data, header.options);
      EXPECT_EQ(IsCompressedImage(packed), !header.options.longSizes && !header.options.compressedSize);
      const Bytes unpacked = Decompress(packed);
      ASSERT_EQ(unpacked.size(), input.data.size());
      EXPECT_TRUE(unpacked == input.data);
    }
  }
}

// The round trips above only prove something if the compressor uses every
// command form; the mixed input must make it do so.
TEST(Expand10FB, MixedInputUsesEveryCommandForm) {
  fixtures::Compress10FBStats stats;
  const Bytes data = Mixed(400001);  // 400001 % 4 leaves a literal or more for the stop command
  const Bytes packed = fixtures::Compress10FB(data, {.stats = &stats});
  EXPECT_GT(stats.copy2, 0u);
  EXPECT_GT(stats.copy3, 0u);
  EXPECT_GT(stats.copy4, 0u);
  EXPECT_GT(stats.literalRuns, 0u);
  EXPECT_GT(stats.overlapping, 0u);
  EXPECT_LT(packed.size(), data.size() / 2);
  EXPECT_TRUE(Decompress(packed) == data);
}

// Sizes above 0xFFFFFF need the 4-byte size field.
TEST(Expand10FB, RoundTripBeyondThreeByteSizes) {
  Bytes data(0x1000005, 0);
  for (size_t i = 0; i < data.size(); i += 4099) data[i] = uint8_t(i >> 12);
  const Bytes packed = fixtures::Compress10FB(data, {.longSizes = true});
  EXPECT_TRUE(Decompress(packed) == data);
}

// ---------------------------------------------------------------------------
// Damaged copies of a valid stream never read or write out of bounds (run
// under the sanitizers to see that) and never hand back a wrong image.

TEST(Expand10FB, EveryTruncationIsRefusedOrComplete) {
  const Bytes data = Mixed(6000);
  const Bytes packed = fixtures::Compress10FB(data);
  for (size_t cut = 0; cut < packed.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Bytes prefix(packed.begin(), packed.begin() + cut);
    try {
      // Only a cut right before a stop command that carries no literals leaves a whole image.
      EXPECT_EQ(Decompress(prefix), data);
      EXPECT_EQ(cut, packed.size() - 1);
    } catch (const DamagedFileError&) {
    }
  }
}

TEST(Expand10FB, CorruptedBytesAreRefusedOrGiveTheDeclaredSize) {
  const Bytes data = Mixed(3000);
  const Bytes packed = fixtures::Compress10FB(data);
  for (size_t at = 5; at < packed.size(); ++at) {
    for (uint8_t flip : {0x01, 0x10, 0x40, 0x80, 0xFF}) {
      Bytes bad = packed;
      bad[at] ^= flip;
      try {
        EXPECT_EQ(Decompress(bad).size(), data.size());
      } catch (const DamagedFileError&) {
      }
    }
  }
}

}  // namespace
