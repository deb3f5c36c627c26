#include "exchange/mesh_build.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

#include "exchange/mesh_error.h"

namespace {

// A part's index bytes address 256 vertices; the cluster builder takes at most 255.
constexpr size_t kClusterVertices = 255;
constexpr size_t kClusterTriangles = 512;
// Beyond this many triangles at one vertex the vertex-cache order is not worth
// its cost, which grows with the square of that number.
constexpr size_t kMaxValenceForCacheOrder = 1024;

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

// Triangles that name one vertex twice (after joining) have no area and no
// place in a part; they go. Returns how many.
uint64_t DropDegenerate(MeshGroup& g) {
  size_t out = 0;
  for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
    const uint32_t a = g.indices[t], b = g.indices[t + 1], c = g.indices[t + 2];
    if (a == b || b == c || a == c) continue;
    g.indices[out++] = a, g.indices[out++] = b, g.indices[out++] = c;
  }
  const uint64_t dropped = (g.indices.size() - out) / 3;
  g.indices.resize(out);
  return dropped;
}

size_t MaxValence(const MeshGroup& g) {
  std::vector<uint32_t> valence(g.vertices.size(), 0);
  uint32_t most = 0;
  for (uint32_t i : g.indices) most = std::max(most, ++valence[i]);
  return most;
}

// A material name with Blender's copy suffix (".001") taken off; empty when it has none.
std::string WithoutCopySuffix(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 < 3) return {};
  for (size_t i = dot + 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return {};
  return name.substr(0, dot);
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

std::array<float, 4> BoundingSphere(std::span<const Vector4> positions) {
  std::vector<MeshVertex> vs(positions.size());
  for (size_t i = 0; i < positions.size(); ++i)
    vs[i].p[0] = positions[i].X, vs[i].p[1] = positions[i].Y, vs[i].p[2] = positions[i].Z;
  return Sphere(vs);
}

namespace {
constexpr uint64_t kCodeModulus = 16777213;  // the largest prime below 2^24
float CheckValue(uint32_t number) {
  return static_cast<float>((uint64_t{number} * number * 7919 + 12345) % kCodeModulus);
}
}  // namespace

std::array<float, 2> VertexCode(uint32_t number) { return {static_cast<float>(number), CheckValue(number)}; }

std::optional<uint32_t> VertexNumber(float u, float v) {
  if (!(u >= 0 && u < static_cast<float>(kMostCodedVertices)) || u != std::floor(u)) return std::nullopt;
  const auto number = static_cast<uint32_t>(u);
  if (CheckValue(number) != v) return std::nullopt;
  return number;
}

MeshGroup& MeshSoup::Group(const std::string& materialName, std::optional<int32_t> materialExtra,
                            std::optional<int32_t> origin) {
  for (MeshGroup& g : groups)
    if (g.materialName == materialName && g.materialExtra == materialExtra && g.origin == origin) return g;
  MeshGroup& g = groups.emplace_back();
  g.materialName = materialName;
  g.materialExtra = materialExtra;
  g.origin = origin;
  return g;
}

uint64_t MeshSoup::Triangles() const {
  uint64_t n = 0;
  for (const MeshGroup& g : groups) n += g.indices.size() / 3;
  return n;
}

void MeshSoup::Join(MeshSoup other) {
  hasNormals = hasNormals || other.hasNormals;
  hasUV = hasUV || other.hasUV;
  hasDollarN = hasDollarN || other.hasDollarN;
  hasDamage = hasDamage || other.hasDamage;
  dollarNFromColours = dollarNFromColours || other.dollarNFromColours;
  hasIds = hasIds || other.hasIds;
  // Frames only where both carry them (a soup without any takes the other's).
  const bool empty = groups.empty();
  std::vector<int32_t> frameSet = empty ? other.frames : std::vector<int32_t>();
  if (!empty)
    for (int32_t f : frames)
      if (std::find(other.frames.begin(), other.frames.end(), f) != other.frames.end()) frameSet.push_back(f);
  const auto keepFrames = [&frameSet](const std::vector<int32_t>& had, std::vector<float>& offsets, size_t vertices) {
    if (had == frameSet) return;
    std::vector<float> out(vertices * frameSet.size() * 3, 0.0f);
    for (size_t v = 0; v < vertices; ++v)
      for (size_t f = 0; f < frameSet.size(); ++f) {
        const size_t at = static_cast<size_t>(std::find(had.begin(), had.end(), frameSet[f]) - had.begin());
        for (size_t c = 0; c < 3; ++c) out[(v * frameSet.size() + f) * 3 + c] = offsets[(v * had.size() + at) * 3 + c];
      }
    offsets = std::move(out);
  };
  for (MeshGroup& g : groups) keepFrames(frames, g.frameOffsets, g.vertices.size());
  for (MeshGroup& g : other.groups) keepFrames(other.frames, g.frameOffsets, g.vertices.size());
  frames = frameSet;
  for (MeshGroup& from : other.groups) {
    MeshGroup& to = Group(from.materialName, from.materialExtra, from.origin);
    const auto base = static_cast<uint32_t>(to.vertices.size());
    to.vertices.insert(to.vertices.end(), from.vertices.begin(), from.vertices.end());
    to.frameOffsets.insert(to.frameOffsets.end(), from.frameOffsets.begin(), from.frameOffsets.end());
    for (uint32_t i : from.indices) to.indices.push_back(base + i);
  }
  for (std::string& w : other.warnings)
    if (std::find(warnings.begin(), warnings.end(), w) == warnings.end()) warnings.push_back(std::move(w));
}

Mat4 Mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + rr] * b[c * 4 + k];
      r[c * 4 + rr] = s;
    }
  return r;
}

std::optional<Mat4> Inverse(const Mat4& m) {
  // Gauss-Jordan elimination with partial pivoting on [m | I].
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      a[r][c] = m[c * 4 + r];
      a[r][c + 4] = r == c ? 1 : 0;
    }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (!(std::fabs(a[pivot][c]) > 1e-300) || !std::isfinite(a[pivot][c])) return std::nullopt;
    std::swap(a[c], a[pivot]);
    const double d = a[c][c];
    for (double& v : a[c]) v /= d;
    for (int r = 0; r < 4; ++r)
      if (r != c) {
        const double f = a[r][c];
        for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
      }
  }
  Mat4 out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[c * 4 + r] = a[r][c + 4];
  for (double v : out)
    if (!std::isfinite(v)) return std::nullopt;
  return out;
}

Mat4 LevelMatrix(const std::array<float, 16>& tr) {
  Mat4 m{};
  for (size_t k = 0; k < 16; ++k) m[k] = tr[k];
  return m;
}

bool NearlyEqual(const Mat4& a, const Mat4& b) {
  for (size_t k = 0; k < 16; ++k)
    if (!(std::fabs(a[k] - b[k]) <= 1e-4 * (1 + std::fabs(b[k])))) return false;
  return true;
}

void TransformSoup(MeshSoup& soup, const Mat4& w) {
  if (w == kIdentity4) return;
  const double det = w[0] * (w[5] * w[10] - w[9] * w[6]) - w[4] * (w[1] * w[10] - w[9] * w[2]) +
                     w[8] * (w[1] * w[6] - w[5] * w[2]);
  // The cofactor matrix of the upper 3 x 3: the inverse transpose times the determinant.
  Mat4 nrm{};
  nrm[0] = w[5] * w[10] - w[6] * w[9], nrm[1] = w[6] * w[8] - w[4] * w[10], nrm[2] = w[4] * w[9] - w[5] * w[8];
  nrm[4] = w[2] * w[9] - w[1] * w[10], nrm[5] = w[0] * w[10] - w[2] * w[8], nrm[6] = w[1] * w[8] - w[0] * w[9];
  nrm[8] = w[1] * w[6] - w[2] * w[5], nrm[9] = w[2] * w[4] - w[0] * w[6], nrm[10] = w[0] * w[5] - w[1] * w[4];
  for (MeshGroup& g : soup.groups) {
    for (size_t k = 0; k + 2 < g.frameOffsets.size(); k += 3) {
      const float in[3] = {g.frameOffsets[k], g.frameOffsets[k + 1], g.frameOffsets[k + 2]};
      for (int r = 0; r < 3; ++r)
        g.frameOffsets[k + static_cast<size_t>(r)] = static_cast<float>(w[r] * in[0] + w[4 + r] * in[1] + w[8 + r] * in[2]);
    }
    for (MeshVertex& v : g.vertices) {
      const MeshVertex in = v;
      for (int r = 0; r < 3; ++r) {
        v.p[r] = static_cast<float>(w[r] * in.p[0] + w[4 + r] * in.p[1] + w[8 + r] * in.p[2] + w[12 + r]);
        v.n[r] = static_cast<float>(nrm[r] * in.n[0] + nrm[4 + r] * in.n[1] + nrm[8 + r] * in.n[2]);
        v.damage[r] = static_cast<float>(w[r] * in.damage[0] + w[4 + r] * in.damage[1] + w[8 + r] * in.damage[2]);
      }
      const double l = std::sqrt(double(v.n[0]) * v.n[0] + double(v.n[1]) * v.n[1] + double(v.n[2]) * v.n[2]);
      if (l > 0)
        for (float& c : v.n) c = static_cast<float>(c / l);
    }
    if (det < 0)
      for (size_t t = 0; t + 2 < g.indices.size(); t += 3) std::swap(g.indices[t + 1], g.indices[t + 2]);
  }
}

std::optional<int32_t> GroupMaterial(const MeshGroup& group, const MaterialNames& names) {
  if (!group.materialName.empty()) {
    for (const auto& [number, name] : names)
      if (name == group.materialName) return number;
    if (const std::string base = WithoutCopySuffix(group.materialName); !base.empty())
      for (const auto& [number, name] : names)
        if (name == base) return number;
  }
  return group.materialExtra;
}

uint64_t MaxLevelTriangles() { return uint64_t{kMaxParts} * kClusterTriangles; }

void CheckSoupSize(uint64_t triangles) {
  if (triangles > MaxLevelTriangles())
    throw MeshFormatError("The file holds " + Thousands(triangles) + " triangles; a level holds at most " +
                          Thousands(MaxLevelTriangles()) + " (" + std::to_string(kMaxParts) + " parts of at most " +
                          std::to_string(kClusterTriangles) + ").");
}

std::string Thousands(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Counted(uint64_t n, const char* noun) { return Thousands(n) + " " + noun + (n == 1 ? "" : "s"); }

LevelGeometry BuildLevelFromSoup(MeshSoup soup, const MaterialNames& names, std::string& report,
                                 const LevelLists& lists) {
  CheckSoupSize(soup.Triangles());
  // Every part holds at most 255 of the joined vertices, which bounds the parts
  // from below before any is built.
  size_t leastParts = 0;
  uint64_t degenerate = 0;
  for (MeshGroup& g : soup.groups) {
    JoinIdentical(g);
    degenerate += DropDegenerate(g);
    if (!g.indices.empty()) leastParts += (g.vertices.size() + kClusterVertices - 1) / kClusterVertices;
  }
  const uint64_t triangles = soup.Triangles();
  if (triangles == 0)
    throw MeshFormatError(degenerate ? "The file holds no triangles, only " + Counted(degenerate, "degenerate triangle") +
                                           " (two corners in one place)."
                                     : std::string("The file holds no triangles."));
  if (leastParts > static_cast<size_t>(kMaxParts))
    throw MeshFormatError("The file needs at least " + Thousands(leastParts) +
                          " parts of at most 256 vertices; a level holds at most " + std::to_string(kMaxParts) + ".");

  LevelGeometry level;
  level.templates = PartTemplates::kOrigin;
  level.keepPlaces = true;
  // Materials are counted once however many groups share them.
  std::vector<std::pair<std::string, std::optional<int32_t>>> materials;
  std::vector<std::string> unmatched;
  for (MeshGroup& g : soup.groups) {
    if (g.indices.empty()) continue;
    const std::optional<int32_t> material = GroupMaterial(g, names);
    const auto key = std::make_pair(g.materialName, g.materialExtra);
    if (std::find(materials.begin(), materials.end(), key) == materials.end()) {
      materials.push_back(key);
      if (!material) unmatched.push_back(g.materialName.empty() ? "(no name)" : "\"" + g.materialName + "\"");
    }

    if (!soup.hasNormals) ComputeNormals(g);

    const size_t bound = meshopt_buildMeshletsBound(g.indices.size(), kClusterVertices, kClusterTriangles);
    std::vector<meshopt_Meshlet> meshlets(bound);
    std::vector<unsigned int> meshletVertices(bound * kClusterVertices);
    std::vector<unsigned char> meshletTriangles(bound * kClusterTriangles * 3);
    // Triangles in vertex-cache order, then cut in that order: parts with good
    // locality at a fraction of the cost of the position-driven builder.
    if (MaxValence(g) <= kMaxValenceForCacheOrder)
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
      part.from = g.origin;
      part.sphere = Sphere(local);
      const auto n = static_cast<int32_t>(ml.vertex_count);
      part.ranges = {{{first, n}, {first, n}, {first, n}, {first, n}}};
      part.vertexIndices.assign(meshletTriangles.begin() + ml.triangle_offset,
                                meshletTriangles.begin() + ml.triangle_offset + ml.triangle_count * 3);
    }
  }

  report = Counted(level.parts.size(), "part") + ", " + Counted(triangles, "triangle") + ", materials matched " +
           std::to_string(materials.size() - unmatched.size()) + " of " + std::to_string(materials.size());
  if (!unmatched.empty()) {
    report += " (not matched: ";
    for (size_t i = 0; i < unmatched.size(); ++i) report += (i ? ", " : "") + unmatched[i];
    report += ")";
  }
  if (!soup.hasNormals && lists.normals) report += ", no normals in the file: computed";
  if (!soup.hasDollarN && lists.dollarN) report += ", no '$n' in the file: zeros used";
  if (soup.hasDollarN && soup.dollarNFromColours && lists.dollarN) report += ", '$n' from the vertex colours";
  if (!soup.hasDamage && lists.damage) report += ", no 'damage' target: zero offsets";
  if (degenerate) report += ", " + Counted(degenerate, "degenerate triangle") + " dropped";
  for (const std::string& w : soup.warnings) report += ", " + w;
  return level;
}

namespace {

// One corner of a triangle with what a level stores for it.
struct Corner {
  std::array<float, 3> p, d, n;
  std::array<float, 2> uv;
  std::array<float, 4> dn;
};
struct Tri {
  std::array<Corner, 3> c;
  int32_t material = 0;
};

bool PosLess(const Corner& a, const Corner& b) { return std::memcmp(a.p.data(), b.p.data(), sizeof a.p) < 0; }

// The corner with the smallest position first (winding kept), so that two
// files listing the same triangle from another corner agree.
void Turn(Tri& t) {
  // -0 and 0 are one place; a program turning the axes around may give either.
  for (Corner& c : t.c)
    for (float& f : c.p)
      if (f == 0) f = 0;
  size_t first = 0;
  for (size_t k = 1; k < 3; ++k)
    if (PosLess(t.c[k], t.c[first])) first = k;
  std::rotate(t.c.begin(), t.c.begin() + static_cast<long>(first), t.c.end());
}

bool TriLess(const Tri& a, const Tri& b) {
  for (size_t k = 0; k < 3; ++k) {
    const int cmp = std::memcmp(a.c[k].p.data(), b.c[k].p.data(), sizeof a.c[k].p);
    if (cmp) return cmp < 0;
  }
  if (a.material != b.material) return a.material < b.material;
  for (size_t k = 0; k < 3; ++k) {
    const auto ka = std::tie(a.c[k].d, a.c[k].n, a.c[k].uv, a.c[k].dn);
    const auto kb = std::tie(b.c[k].d, b.c[k].n, b.c[k].uv, b.c[k].dn);
    if (ka != kb) return ka < kb;
  }
  return false;
}

template <size_t N>
bool Near(const std::array<float, N>& a, const std::array<float, N>& b, double tolerance, double scale = 0) {
  for (size_t k = 0; k < N; ++k)
    if (!(std::fabs(double(a[k]) - b[k]) <= tolerance * (1 + scale + std::fabs(double(b[k]))))) return false;
  return true;
}

}  // namespace

bool SameTriangles(const MeshSoup& soup, const LevelGeometry& level, const MaterialNames& names) {
  uint64_t count = 0;
  for (const GeometryPart& part : level.parts) count += part.vertexIndices.size() / 3;
  if (count != soup.Triangles()) return false;
  std::vector<Tri> mine, theirs;
  for (const GeometryPart& part : level.parts) {
    const int64_t base = part.ranges[0][0];
    for (size_t t = 0; t + 2 < part.vertexIndices.size(); t += 3) {
      Tri& tri = mine.emplace_back();
      tri.material = part.material.value_or(0);
      for (size_t k = 0; k < 3; ++k) {
        const int64_t i = base + part.vertexIndices[t + k];
        if (i < 0 || static_cast<size_t>(i) >= level.positions.size()) return false;
        const auto at = static_cast<size_t>(i);
        Corner& c = tri.c[k];
        const Vector4& p = level.positions[at];
        c.p = {p.X, p.Y, p.Z};
        const Vector4 d = at < level.damage.size() ? level.damage[at] : Vector4{};
        c.d = {d.X, d.Y, d.Z};
        const Vector4 n = at < level.normals.size() ? level.normals[at] : Vector4{};
        c.n = {n.X, n.Y, n.Z};
        const Vector2 uv = at < level.uv.size() ? level.uv[at] : Vector2{};
        c.uv = {uv.X, uv.Y};
        const Vector4 dn = at < level.dollarN.size() ? level.dollarN[at] : Vector4{};
        c.dn = {dn.X, dn.Y, dn.Z, dn.W};
      }
      Turn(tri);
    }
  }
  if (mine.size() != soup.Triangles()) return false;
  for (const MeshGroup& g : soup.groups) {
    const std::optional<int32_t> material = GroupMaterial(g, names);
    if (!material && !g.indices.empty()) return false;
    for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
      Tri& tri = theirs.emplace_back();
      tri.material = material.value_or(0);
      for (size_t k = 0; k < 3; ++k) {
        const MeshVertex& v = g.vertices[g.indices[t + k]];
        tri.c[k] = {{v.p[0], v.p[1], v.p[2]},
                    {v.damage[0], v.damage[1], v.damage[2]},
                    {v.n[0], v.n[1], v.n[2]},
                    {v.uv[0], v.uv[1]},
                    {v.dollarN[0], v.dollarN[1], v.dollarN[2], v.dollarN[3]}};
      }
      Turn(tri);
    }
  }
  std::sort(mine.begin(), mine.end(), TriLess);
  std::sort(theirs.begin(), theirs.end(), TriLess);
  // What a file carries only approximately after another program has held it:
  // damage offsets as the difference of two positions, normals in a packed
  // form, texture coordinates turned upside down and back. Attributes the file
  // does not have are no difference, and neither are vertex colours standing
  // in for "$n", which other programs do not keep faithfully.
  const bool levelNormals = !level.normals.empty(), levelUV = !level.uv.empty(), levelDollarN = !level.dollarN.empty();
  for (size_t i = 0; i < mine.size(); ++i) {
    if (mine[i].material != theirs[i].material) return false;
    for (size_t k = 0; k < 3; ++k) {
      const Corner &a = mine[i].c[k], &b = theirs[i].c[k];
      if (std::memcmp(a.p.data(), b.p.data(), sizeof a.p) != 0) return false;
      const double scale = std::max({std::fabs(a.p[0]), std::fabs(a.p[1]), std::fabs(a.p[2])});
      if (soup.hasDamage && !Near(a.d, b.d, 1e-5, scale)) return false;
      if (soup.hasNormals && levelNormals && !Near(a.n, b.n, 2e-3)) return false;
      if (soup.hasUV && levelUV && !Near(a.uv, b.uv, 1e-5)) return false;
      if (soup.hasDollarN && !soup.dollarNFromColours && levelDollarN && !Near(a.dn, b.dn, 1e-6)) return false;
    }
  }
  return true;
}
