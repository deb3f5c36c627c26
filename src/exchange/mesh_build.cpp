/*
 * Gathers triangles into a MeshSoup, whose groups are keyed by material name, extra material
 * number and origin, and supplies the matrix, bounding sphere, vertex code and size helpers around
 * it. Join merges two soups by way of Group, after bringing their animation frames to one common
 * list. TransformSoup carries positions, normals, damage and frame offsets through one matrix, and
 * GroupMaterial resolves a group to a material number. Matrices are column-major: row r of column
 * c sits at c * 4 + r, with the translation at 12 to 14.
 */
#include "exchange/mesh_build.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "exchange/mesh_error.h"

namespace {

// A level's parts hold at most this many triangles each, for the size check.
constexpr size_t kClusterTriangles = 512;

// A material name with Blender's copy suffix (".001") taken off; empty when it has none.
std::string WithoutCopySuffix(const std::string& name) {
  // At least three digits must follow the last dot: "steel.001" gives "steel", while "steel.01",
  // "steel.00a" and ".001" give an empty string.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 < 3) return {};
  for (size_t i = dot + 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return {};
  return name.substr(0, dot);
}

// The centre of the box around the vertices, and the distance to the farthest,
// widened by a little so that float rounding cannot put a vertex outside.
std::array<float, 4> Sphere(const std::vector<MeshVertex>& vs) {
  // Reads the first vertex unchecked, so the list must not be empty.
  double lo[3] = {vs[0].p[0], vs[0].p[1], vs[0].p[2]}, hi[3] = {lo[0], lo[1], lo[2]};
  for (const MeshVertex& v : vs)
    for (int k = 0; k < 3; ++k) lo[k] = std::min<double>(lo[k], v.p[k]), hi[k] = std::max<double>(hi[k], v.p[k]);
  // The centre is rounded to float before distances are measured from it, so that rounding is
  // already counted in the radius.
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
  // The second term covers meshes far from the origin, where float spacing is coarse next to the
  // radius: radius 1 at coordinates near 1000 becomes about 1.00101.
  return {c[0], c[1], c[2], static_cast<float>(r * (1 + 1e-5) + scale * 1e-6)};
}

}  // namespace

// Needs at least one position, because Sphere starts its box from the first.
std::array<float, 4> BoundingSphere(std::span<const Vector4> positions) {
  std::vector<MeshVertex> vs(positions.size());
  for (size_t i = 0; i < positions.size(); ++i)
    vs[i].p[0] = positions[i].X, vs[i].p[1] = positions[i].Y, vs[i].p[2] = positions[i].Z;
  return Sphere(vs);
}

namespace {
// Remainders below 2^24 are whole numbers a float holds exactly, so VertexNumber can compare them
// with ==.
constexpr uint64_t kCodeModulus = 16777213;  // the largest prime below 2^24
float CheckValue(uint32_t number) {
  return static_cast<float>((uint64_t{number} * number * 7919 + 12345) % kCodeModulus);
}
}  // namespace

// Number 1 gives {1, 20264}: 1 * 1 * 7919 + 12345, already below the modulus.
std::array<float, 2> VertexCode(uint32_t number) { return {static_cast<float>(number), CheckValue(number)}; }

// Undoes VertexCode, and gives none for ordinary texture coordinates. The negated range test also
// turns away NaN, and the second value must match exactly, so a pair that was scaled or rounded on
// the way no longer counts as a code.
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
  // The test is for groups, not frames: a soup that has groups but no frames leaves the result
  // with none. Otherwise the shared frames keep this soup's order: {0, 5, 10} joined with {5, 10,
  // 20} gives {5, 10}.
  std::vector<int32_t> frameSet = empty ? other.frames : std::vector<int32_t>();
  if (!empty)
    for (int32_t f : frames)
      if (std::find(other.frames.begin(), other.frames.end(), f) != other.frames.end()) frameSet.push_back(f);
  // Offsets are stored vertex by vertex, then frame by frame, three floats each. Going from {0, 5,
  // 10} to {5, 10}, frame 5 of vertex 1 moves from float 12 to float 6. The find succeeds because
  // frameSet holds only frames both soups have, or the other's own list.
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
  // Both sides are repacked while their old frame lists are still known; only then is frames
  // replaced and the groups appended, so merged offsets share one stride.
  for (MeshGroup& g : groups) keepFrames(frames, g.frameOffsets, g.vertices.size());
  for (MeshGroup& g : other.groups) keepFrames(other.frames, g.frameOffsets, g.vertices.size());
  frames = frameSet;
  for (MeshGroup& from : other.groups) {
    MeshGroup& to = Group(from.materialName, from.materialExtra, from.origin);
    // Incoming indices count from their own group's first vertex, so they are shifted by the
    // vertices already here: with 3 present, index 0 becomes 3.
    const auto base = static_cast<uint32_t>(to.vertices.size());
    to.vertices.insert(to.vertices.end(), from.vertices.begin(), from.vertices.end());
    to.frameOffsets.insert(to.frameOffsets.end(), from.frameOffsets.begin(), from.frameOffsets.end());
    for (uint32_t i : from.indices) to.indices.push_back(base + i);
  }
  for (std::string& w : other.warnings)
    if (std::find(warnings.begin(), warnings.end(), w) == warnings.end()) warnings.push_back(std::move(w));
}

// The product a * b applies b first, then a, to a column vector.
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
    // Written as a negated comparison so that a NaN pivot is refused along with a zero one.
    if (!(std::fabs(a[pivot][c]) > 1e-300) || !std::isfinite(a[pivot][c])) return std::nullopt;
    std::swap(a[c], a[pivot]);
    // Copied out, since the loop below overwrites a[c][c] itself; f further down is copied for the
    // same reason.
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
  // Tiny pivots can pass the test above and still overflow the result.
  for (double v : out)
    if (!std::isfinite(v)) return std::nullopt;
  return out;
}

Mat4 LevelMatrix(const std::array<float, 16>& tr) {
  Mat4 m{};
  for (size_t k = 0; k < 16; ++k) m[k] = tr[k];
  return m;
}

// The tolerance grows with b: 0.0001 around 0, 0.0101 around 100. A NaN makes the answer false.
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
    // Frame offsets are differences between positions, so the translation is left out, as it is
    // for damage below.
    for (size_t k = 0; k + 2 < g.frameOffsets.size(); k += 3) {
      const float in[3] = {g.frameOffsets[k], g.frameOffsets[k + 1], g.frameOffsets[k + 2]};
      for (int r = 0; r < 3; ++r)
        g.frameOffsets[k + static_cast<size_t>(r)] = static_cast<float>(w[r] * in[0] + w[4 + r] * in[1] + w[8 + r] * in[2]);
    }
    for (MeshVertex& v : g.vertices) {
      // Each result component mixes all three inputs, so the old values must outlive the writes.
      const MeshVertex in = v;
      for (int r = 0; r < 3; ++r) {
        v.p[r] = static_cast<float>(w[r] * in.p[0] + w[4 + r] * in.p[1] + w[8 + r] * in.p[2] + w[12 + r]);
        v.n[r] = static_cast<float>(nrm[r] * in.n[0] + nrm[4 + r] * in.n[1] + nrm[8 + r] * in.n[2]);
        v.damage[r] = static_cast<float>(w[r] * in.damage[0] + w[4 + r] * in.damage[1] + w[8 + r] * in.damage[2]);
      }
      const double l = std::sqrt(double(v.n[0]) * v.n[0] + double(v.n[1]) * v.n[1] + double(v.n[2]) * v.n[2]);
      // A zero normal stays zero instead of being divided by zero.
      if (l > 0)
        for (float& c : v.n) c = static_cast<float>(c / l);
    }
    // A mirroring matrix reverses the winding; swapping two corners restores it, so 0, 1, 2
    // becomes 0, 2, 1.
    if (det < 0)
      for (size_t t = 0; t + 2 < g.indices.size(); t += 3) std::swap(g.indices[t + 1], g.indices[t + 2]);
  }
}

// The full name is tried against the whole list before the shortened one, so a material really
// called "steel.001" wins over "steel". Failing both, the group's extra number is returned, which
// may be none.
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

// A count equal to the limit still passes.
void CheckSoupSize(uint64_t triangles) {
  if (triangles > MaxLevelTriangles())
    throw MeshFormatError("The file holds " + Thousands(triangles) + " triangles; a level holds at most " +
                          Thousands(MaxLevelTriangles()) + " (" + std::to_string(kMaxParts) + " parts of at most " +
                          std::to_string(kClusterTriangles) + ").");
}


std::string Extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
  // char may hold for non-ASCII bytes.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// Only for nouns whose plural just adds "s"; 0 takes the plural too.
std::string Counted(uint64_t n, const char* noun) { return Thousands(n) + " " + noun + (n == 1 ? "" : "s"); }
