#include "exchange/mesh_build.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "exchange/mesh_error.h"

namespace {

// A part's index bytes address 256 vertices; the cluster builder takes at most 255.
constexpr size_t kClusterVertices = 255;
constexpr size_t kClusterTriangles = 512;

void Normalize(float v[3]) {
  const double l = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
  if (l > 0) {
    for (int k = 0; k < 3; ++k) v[k] = static_cast<float>(v[k] / l);
  } else {
    v[0] = 0, v[1] = 0, v[2] = 1;
  }
}

// Area-weighted vertex normals of the joined vertices.
void ComputeNormals(MeshGroup& g) {
  for (MeshVertex& v : g.vertices) v.n[0] = v.n[1] = v.n[2] = 0;
  for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
    MeshVertex& a = g.vertices[g.indices[t]];
    MeshVertex& b = g.vertices[g.indices[t + 1]];
    MeshVertex& c = g.vertices[g.indices[t + 2]];
    const double e1[3] = {b.p[0] - a.p[0], b.p[1] - a.p[1], b.p[2] - a.p[2]};
    const double e2[3] = {c.p[0] - a.p[0], c.p[1] - a.p[1], c.p[2] - a.p[2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    for (MeshVertex* v : {&a, &b, &c})
      for (int k = 0; k < 3; ++k) v->n[k] += static_cast<float>(n[k]);
  }
  for (MeshVertex& v : g.vertices) Normalize(v.n);
}

void JoinIdentical(MeshGroup& g) {
  if (g.vertices.empty()) return;
  std::vector<unsigned int> remap(g.vertices.size());
  const size_t unique = meshopt_generateVertexRemap(remap.data(), g.indices.data(), g.indices.size(),
                                                    g.vertices.data(), g.vertices.size(), sizeof(MeshVertex));
  std::vector<MeshVertex> vertices(unique);
  meshopt_remapVertexBuffer(vertices.data(), g.vertices.data(), g.vertices.size(), sizeof(MeshVertex), remap.data());
  meshopt_remapIndexBuffer(g.indices.data(), g.indices.data(), g.indices.size(), remap.data());
  g.vertices = std::move(vertices);
}

// The centre of the box around the vertices, and the distance to the farthest,
// widened by a little so that float rounding cannot put a vertex outside.
std::array<float, 4> Sphere(const std::vector<MeshVertex>& vs) {
  double lo[3] = {vs[0].p[0], vs[0].p[1], vs[0].p[2]}, hi[3] = {lo[0], lo[1], lo[2]};
  for (const MeshVertex& v : vs)
    for (int k = 0; k < 3; ++k) lo[k] = std::min<double>(lo[k], v.p[k]), hi[k] = std::max<double>(hi[k], v.p[k]);
  const float c[3] = {static_cast<float>((lo[0] + hi[0]) / 2), static_cast<float>((lo[1] + hi[1]) / 2),
                      static_cast<float>((lo[2] + hi[2]) / 2)};
  double r2 = 0, scale = 0;
  for (const MeshVertex& v : vs) {
    double d2 = 0;
    for (int k = 0; k < 3; ++k) {
      d2 += (double(v.p[k]) - c[k]) * (double(v.p[k]) - c[k]);
      scale = std::max(scale, std::fabs(double(v.p[k])));
    }
    r2 = std::max(r2, d2);
  }
  const double r = std::sqrt(r2);
  return {c[0], c[1], c[2], static_cast<float>(r * (1 + 1e-5) + scale * 1e-6)};
}

}  // namespace

std::string Thousands(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Counted(uint64_t n, const char* noun) { return Thousands(n) + " " + noun + (n == 1 ? "" : "s"); }

LevelGeometry BuildLevelFromSoup(MeshSoup soup, const MaterialNames& names, std::string& report) {
  uint64_t triangles = 0;
  for (const MeshGroup& g : soup.groups) triangles += g.indices.size() / 3;
  if (triangles == 0) throw MeshFormatError("The file holds no triangles.");

  // Every part holds at most 255 of the joined vertices, which bounds the parts
  // from below before any is built.
  size_t leastParts = 0;
  for (MeshGroup& g : soup.groups) {
    JoinIdentical(g);
    leastParts += (g.vertices.size() + kClusterVertices - 1) / kClusterVertices;
  }
  if (leastParts > static_cast<size_t>(kMaxParts))
    throw MeshFormatError("The file needs at least " + Thousands(leastParts) +
                          " parts of at most 256 vertices; a level holds at most " + std::to_string(kMaxParts) + ".");

  LevelGeometry level;
  size_t matched = 0, materials = 0;
  for (MeshGroup& g : soup.groups) {
    if (g.indices.empty()) continue;
    ++materials;
    std::optional<int32_t> material;
    for (const auto& [number, name] : names)
      if (!g.materialName.empty() && name == g.materialName) {
        material = number;
        break;
      }
    if (material)
      ++matched;
    else
      material = g.materialExtra;

    if (!soup.hasNormals) ComputeNormals(g);

    const size_t bound = meshopt_buildMeshletsBound(g.indices.size(), kClusterVertices, kClusterTriangles);
    std::vector<meshopt_Meshlet> meshlets(bound);
    std::vector<unsigned int> meshletVertices(bound * kClusterVertices);
    std::vector<unsigned char> meshletTriangles(bound * kClusterTriangles * 3);
    // Triangles in vertex-cache order, then cut in that order: parts with good
    // locality at a fraction of the cost of the position-driven builder.
    meshopt_optimizeVertexCache(g.indices.data(), g.indices.data(), g.indices.size(), g.vertices.size());
    const size_t count = meshopt_buildMeshletsScan(meshlets.data(), meshletVertices.data(), meshletTriangles.data(),
                                                   g.indices.data(), g.indices.size(), g.vertices.size(),
                                                   kClusterVertices, kClusterTriangles);
    if (level.parts.size() + count > static_cast<size_t>(kMaxParts))
      throw MeshFormatError("The file needs more than " + std::to_string(kMaxParts) +
                            " parts of at most 256 vertices; a level holds at most " + std::to_string(kMaxParts) +
                            ".");
    for (size_t m = 0; m < count; ++m) {
      const meshopt_Meshlet& ml = meshlets[m];
      const auto first = static_cast<int32_t>(level.positions.size());
      std::vector<MeshVertex> local;
      local.reserve(ml.vertex_count);
      for (unsigned k = 0; k < ml.vertex_count; ++k) {
        const MeshVertex& v = g.vertices[meshletVertices[ml.vertex_offset + k]];
        local.push_back(v);
        level.positions.push_back({v.p[0], v.p[1], v.p[2], 1});
        level.normals.push_back({v.n[0], v.n[1], v.n[2], 0});
        level.uv.push_back({v.uv[0], v.uv[1]});
        level.dollarN.push_back({v.dollarN[0], v.dollarN[1], v.dollarN[2], v.dollarN[3]});
        if (soup.hasDamage) level.damage.push_back({v.damage[0], v.damage[1], v.damage[2], 0});
      }
      GeometryPart& part = level.parts.emplace_back();
      part.material = material;
      part.sphere = Sphere(local);
      const auto n = static_cast<int32_t>(ml.vertex_count);
      part.ranges = {{{first, n}, {first, n}, {first, n}, {first, n}}};
      part.vertexIndices.assign(meshletTriangles.begin() + ml.triangle_offset,
                                meshletTriangles.begin() + ml.triangle_offset + ml.triangle_count * 3);
    }
  }

  report = Counted(level.parts.size(), "part") + ", " + Counted(triangles, "triangle") + ", materials matched: " +
           std::to_string(matched) + " of " + std::to_string(materials);
  if (!soup.hasNormals) report += ", no normals in the file: computed";
  if (!soup.hasDollarN) report += ", no '$n' in the file: zeros used";
  if (!soup.hasDamage) report += ", no 'damage' target: zero offsets";
  for (const std::string& w : soup.warnings) report += ", " + w;
  return level;
}
