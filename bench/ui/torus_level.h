#pragma once
// The preview benchmarks' models: objects whose level 0 is a torus cut into
// patchesU x patchesV patches of 15 x 15 quads; each patch is one part of
// 16 x 16 vertices (a part addresses at most 256) and draws 400 triangles.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/record_bytes.h"

namespace bench_torus {

constexpr int kQuads = 15, kTrianglesPerPart = 400;

// One object whose level 0 is the torus. With normals, the torus's own (unit,
// outward) and texture coordinates go into "nm" and "uv" lists that the parts'
// ranges name. With a place, the level's "tr" matrix moves it there.
inline fixtures::EntrySpec TorusObject(int patchesU, int patchesV, bool normals, const float* place = nullptr) {
  using fixtures::EntrySpec;
  using fixtures::Id;
  std::vector<fixtures::V4> positions, nm;
  std::vector<fixtures::V2> uv;
  std::vector<EntrySpec> subs;
  fixtures::BaseSpec base;
  base.levels = {0};
  subs.push_back(EntrySpec::Data(Id("Base"), fixtures::BaseBytes(base), 1));
  fixtures::Bytes name;
  name.text("torus", 6);
  subs.push_back(EntrySpec::Data(Id("Name"), name, 6));
  const int stepsU = patchesU * kQuads, stepsV = patchesV * kQuads;
  int partNumber = 0;
  for (int pu = 0; pu < patchesU; ++pu)
    for (int pv = 0; pv < patchesV; ++pv) {
      const int first = static_cast<int>(positions.size());
      for (int j = 0; j <= kQuads; ++j)
        for (int i = 0; i <= kQuads; ++i) {
          const double u = 2 * std::numbers::pi * (pu * kQuads + i) / stepsU;
          const double v = 2 * std::numbers::pi * (pv * kQuads + j) / stepsV;
          const double ring = 1.5 + 0.6 * std::cos(v);
          positions.push_back({static_cast<float>(ring * std::cos(u)), static_cast<float>(0.6 * std::sin(v)),
                               static_cast<float>(ring * std::sin(u)), 1});
          nm.push_back({static_cast<float>(std::cos(v) * std::cos(u)), static_cast<float>(std::sin(v)),
                        static_cast<float>(std::cos(v) * std::sin(u)), 0});
          uv.push_back({static_cast<float>(u / (2 * std::numbers::pi)), static_cast<float>(v / (2 * std::numbers::pi))});
        }
      std::vector<uint8_t> tris;
      for (int j = 0; j < kQuads; ++j)
        for (int i = 0; i < kQuads; ++i) {
          const int a = j * (kQuads + 1) + i, b = a + 1, c = a + kQuads + 1, d = c + 1;
          for (int k : {a, b, d, a, d, c}) tris.push_back(static_cast<uint8_t>(k));
        }
      tris.resize(kTrianglesPerPart * 3);
      fixtures::PartSpec p;
      const int16_t count = (kQuads + 1) * (kQuads + 1);
      p.info.push_back({0, first * 16, static_cast<int16_t>(count * 16), 0, 0, 0});
      if (normals) {
        p.info.push_back({0, first * 16, static_cast<int16_t>(count * 16), 1, 0, 0});
        p.info.push_back({0, first * 8, static_cast<int16_t>(count * 8), 2, 0, 0});
      }
      p.sphere[3] = 0.3f;
      p.indexRows.push_back({0, 0x4976, 0});
      p.blobs.push_back(tris);
      subs.push_back(EntrySpec::Indexed(Id("pr"), partNumber++, fixtures::PartBytes(p),
                                        static_cast<int32_t>(tris.size())));
    }
  const auto n = static_cast<int32_t>(positions.size());
  subs.push_back(EntrySpec::Indexed(Id("vt"), 0, fixtures::Vec4Bytes(positions), n));
  if (normals) {
    subs.push_back(EntrySpec::Indexed(Id("nm"), 0, fixtures::Vec4Bytes(nm), n));
    subs.push_back(EntrySpec::Indexed(Id("uv"), 0, fixtures::Vec2Bytes(uv), n));
  }
  if (place) {
    auto tr = fixtures::Identity();
    tr[12] = place[0], tr[13] = place[1], tr[14] = place[2];
    subs.push_back(EntrySpec::Indexed(Id("tr"), 0, fixtures::MatrixBytes(tr), 16));
  }
  return EntrySpec::Container(fixtures::kObjectId, std::move(subs));
}

inline std::vector<uint8_t> TorusModel(int patchesU, int patchesV, bool normals) {
  fixtures::CrpSpec model;
  model.objects.push_back(TorusObject(patchesU, patchesV, normals));
  return fixtures::BuildCrp(model);
}

}  // namespace bench_torus
