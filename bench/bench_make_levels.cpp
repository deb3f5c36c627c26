// Making two lower levels of a 198,450-triangle level (levels 1 and 2 at half
// and a quarter of it) against meshoptimizer's simplifier alone on the same
// buffers: each part's positions and triangles, each part's share of the same
// targets, with part borders locked.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "core/entry.h"
#include "core/vectors.h"
#include "document/crp_file.h"
#include "exchange/make_levels.h"
#include "exchange/level_geometry.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "ratio_reporter.h"
#include "records/geometry.h"
#include "records/part.h"

namespace {

// Times two ways of making the same two lower levels from one shared model. PatchLevel generates
// the mesh, Model imports it into object 1 of a demo document and keeps a view of its parts.
// BM_MakeLevels then runs MakeLevels on copies of that object, while BM_SimplifierAlone calls
// meshopt_simplify part by part on the views. Shares splits each level's triangle target over the
// parts before the second loop starts, so its cost is not timed. The model is built once, by
// whichever benchmark first calls Shared.
constexpr double kRatio = 0.5;

// Does not own its vertices: positions points at the part's first record, so whatever holds the
// list must outlive this struct. The indices count from that record and are widened to the 32 bits
// the simplifier is given.
struct Part {
  const Vector4* positions;
  size_t count;
  std::vector<uint32_t> indices;
};

// A rolling height field of 21 x 21 patches, each a part of 15 x 15 quads
// (256 vertices, 450 triangles) whose border vertices repeat those of the
// patches beside it, as a level split into parts holds them: 198,450
// triangles in 441 parts.
LevelGeometry PatchLevel() {
  // 15 quads a side is the most that byte indices allow: 16 x 16 vertices use 0 to 255 exactly,
  // and one more quad would make the casts below wrap.
  constexpr int kPatches = 21, kQuads = 15;
  LevelGeometry g;
  for (int py = 0; py < kPatches; ++py)
    for (int px = 0; px < kPatches; ++px) {
      GeometryPart& part = g.parts.emplace_back();
      // Taken before the vertices are appended, so it is the part's offset in the shared lists: 0
      // for the first patch, 256 for the second.
      const auto first = static_cast<int32_t>(g.positions.size());
      float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
      for (int j = 0; j <= kQuads; ++j)
        for (int i = 0; i <= kQuads; ++i) {
          // Computed from the column in the whole field, so neighbours agree exactly on their
          // border: px 0, i 15 and px 1, i 0 both give 15 / 40 = 0.375. The height depends on x
          // and y alone and so agrees too.
          const float x = static_cast<float>(px * kQuads + i) / 40, y = static_cast<float>(py * kQuads + j) / 40;
          const float z = 0.3f * std::sin(x) * std::cos(0.7f * y) + 0.05f * std::sin(3 * x + 2 * y);
          const Vector4 p{x, y, z, 1};
          g.positions.push_back(p);
          g.damage.push_back({0, 0, -0.01f, 0});
          g.normals.push_back({0, 0, 1, 0});
          g.uv.push_back({x / 8, y / 8});
          g.dollarN.push_back({0.8f, 0.1f, 0.1f, 1});
          const float c[3] = {x, y, z};
          for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
        }
      for (int j = 0; j < kQuads; ++j)
        for (int i = 0; i < kQuads; ++i) {
          // Corners of one quad, counted within the part. The first quad has a 0, b 1, c 16, d 17
          // and gives triangles 0 1 17 and 0 17 16; the last has d = 255.
          const auto a = static_cast<uint8_t>(j * (kQuads + 1) + i), b = static_cast<uint8_t>(a + 1),
                     c = static_cast<uint8_t>(a + kQuads + 1), d = static_cast<uint8_t>(c + 1);
          for (uint8_t k : {a, b, d, a, d, c}) part.vertexIndices.push_back(k);
        }
      part.secondIndices.assign(part.vertexIndices.rbegin(), part.vertexIndices.rend());
      part.material = static_cast<int32_t>((px + py) % 3);
      const int32_t n = (kQuads + 1) * (kQuads + 1);
      // One start and count serves all four ranges, because the lists above grow by one entry per
      // vertex in step.
      part.ranges = {{{first, n}, {first, n}, {first, n}, {first, n}}};
      // Centre of the bounding box and half its diagonal, which reaches each corner; the extra 1 %
      // leaves room for rounding.
      part.sphere = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2,
                     std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]) / 2 * 1.01f};
    }
  std::vector<Vector4> frame1 = g.positions;
  for (Vector4& v : frame1) v.Z += 0.02f;
  g.animations.push_back(std::move(frame1));
  return g;
}

struct Model {
  CCRPFile doc;
  std::vector<Part> parts;
  uint64_t triangles = 0;
  Model() {
    doc.OpenImage(fixtures::BuildCrp(fixtures::DemoSpec()));
    CEntry& body = *doc.Objects.Item(1);
    ImportLevelGeometry(PatchLevel(), body, {0});
    // Frame 1 as the level will hold it, whatever the import did with it.
    if (const auto e = body.GetDataEntry(ids::kVertices, 0, 1)) e->Data = body.GetDataEntry(ids::kVertices, 0)->Data;
    if (const auto e = body.GetDataEntry(ids::kVertices, 0, 1, true))
      e->Data = body.GetDataEntry(ids::kVertices, 0, 0, true)->Data;
    // The lists of both frames, plain and damaged, take the count and length of frame 0's plain
    // list, so that the entries describe the data just assigned. Missing entries are skipped, but
    // frame 0's plain list must exist.
    for (int anim = 0; anim < 2; ++anim)
      for (bool damaged : {false, true})
        if (const auto e = body.GetDataEntry(ids::kVertices, 0, anim, damaged)) {
          e->Count = body.GetDataEntry(ids::kVertices, 0)->Count;
          e->Length = body.GetDataEntry(ids::kVertices, 0)->Length;
        }
    const auto positions = LevelPositions(body, 0, 0, false);
    for (const auto& e : LevelParts(body, 0)) {
      const CPart& p = *e->DataAs<CPart>();
      Part& part = parts.emplace_back();
      const auto row = p.GetInfoRow(info_ids::kVertices);
      part.positions = &positions->Records()[static_cast<size_t>(row->OffsIndex())];
      part.count = static_cast<size_t>(row->Count());
      for (uint8_t b : p.GetIndexData(index_ids::kVertexIndices)->GetData()) part.indices.push_back(b);
      triangles += part.indices.size() / 3;
    }
    std::printf("source level: %llu triangles in %zu parts\n", static_cast<unsigned long long>(triangles),
                parts.size());
  }
};

Model& Shared() {
  static Model model;
  return model;
}

void BM_MakeLevels(benchmark::State& state) {
  Model& m = Shared();
  uint64_t made = 0;
  std::shared_ptr<CEntry> body;
  for (auto _ : state) {
    state.PauseTiming();
    // The copy is made with the clock stopped. Since body outlives the iteration, this assignment
    // also lets go of the previous copy outside the measured time.
    body = m.doc.Objects.Item(1)->GetCopy();
    state.ResumeTiming();
    const auto levels = MakeLevels(*body, {0, {}, kRatio});
    made = levels.back().triangles;
    benchmark::DoNotOptimize(levels);
  }
  state.counters["level2_triangles"] = static_cast<double>(made);
}

// Each part's share of the level's target in proportion to its triangles (at
// least one), as make-levels gives it.
std::vector<uint64_t> Shares(const std::vector<Part>& parts, uint64_t total, uint64_t target) {
  std::vector<uint64_t> out;
  std::vector<std::pair<double, size_t>> rest;
  uint64_t given = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const double exact = static_cast<double>(parts[i].indices.size() / 3) * static_cast<double>(target) /
                         static_cast<double>(total);
    out.push_back(static_cast<uint64_t>(exact));
    given += out.back();
    rest.emplace_back(exact - static_cast<double>(out.back()), i);
  }
  // The largest fractions come first, and the stable sort keeps equal ones in part order, so the
  // result is repeatable.
  std::ranges::stable_sort(rest, [](const auto& a, const auto& b) { return a.first > b.first; });
  // Hands out what rounding down left over. With 441 parts of 450 triangles and a target of
  // 49,613, each exact share is about 112.501; 441 x 112 leaves 221, so the first 221 parts get
  // 113.
  for (size_t k = 0; given < target && k < rest.size(); ++k) ++out[rest[k].second], ++given;
  for (uint64_t& w : out) w = std::max<uint64_t>(w, 1);
  return out;
}

void BM_SimplifierAlone(benchmark::State& state) {
  Model& m = Shared();
  const auto level1 = static_cast<uint64_t>(static_cast<double>(m.triangles) * kRatio + 0.5);
  const auto level2 = static_cast<uint64_t>(static_cast<double>(level1) * kRatio + 0.5);
  // Both sets of targets are applied to the full source parts; the second level is not simplified
  // from the first.
  const std::vector<std::vector<uint64_t>> targets = {Shares(m.parts, m.triangles, level1),
                                                      Shares(m.parts, m.triangles, level2)};
  std::vector<uint32_t> out;
  for (auto _ : state) {
    size_t kept = 0;
    for (const auto& shares : targets)
      for (size_t i = 0; i < m.parts.size(); ++i) {
        const Part& p = m.parts[i];
        // The simplifier may need room for as many indices as it is given, not just for the target
        // count.
        out.resize(p.indices.size());
        // The target is in indices, hence the factor 3. The huge error bound leaves the target
        // count in charge, though locked borders can stop a part before it gets there.
        kept += meshopt_simplify(out.data(), p.indices.data(), p.indices.size(), &p.positions->X, p.count,
                                 sizeof(Vector4), shares[i] * 3, 1e10f, meshopt_SimplifyLockBorder, nullptr);
      }
    benchmark::DoNotOptimize(kept);
  }
}

BENCHMARK(BM_MakeLevels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplifierAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunRatio(argc, argv, "BM_MakeLevels", "BM_SimplifierAlone", "Making levels 1 and 2 of a 198,450-triangle level",
                  "meshoptimizer's simplifier alone on the same parts and targets", 1.3);
}
