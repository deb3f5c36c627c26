// A whole model to glb and back, as a user waits for it: export-model and
// import-model of a model of 40 objects x 3 levels x 20,088 triangles as whole
// processes, against Assimp reading the same glb with the post-processing our
// import of other formats uses (join identical vertices, triangulate), and
// against tinygltf writing the same glb's buffers; and the same in process.
//
// The program runs itself as the reference processes: --assimp-read GLB and
// --tinygltf-rewrite GLB OUT.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "document/crp_file.h"
#include "exchange/level_geometry.h"
#include "exchange/mesh_exchange.h"
#include "fixtures/crp_builder.h"
#include "fixtures/record_bytes.h"
#include "fixtures/mesh_files.h"
#include "fixtures/temp_dir.h"
#include "process_runs.h"
#include "ratio_reporter.h"

#include "exchange/tiny_gltf.h"

namespace {

using Clock = std::chrono::steady_clock;
// Builds a model of identical objects, writes it as CRP and glb, and times import, export and
// their reference jobs both as child processes and inside this process. Started with one of the
// two reference switches, the program does only that job and returns its exit code; the parent
// launches itself this way. Otherwise main prepares the files and in-process inputs, registers the
// runs, executes them and compares them in pairs by name. It returns 0 only if all four
// comparisons succeed.
constexpr int kObjects = 40, kLevels = 3, kGridParts = 124;  // 124 grid parts: 20,088 triangles

// Path of this executable, set in main before the reference processes are registered. It stays
// empty in a reference process, which returns earlier.
std::string self;

// One object of three levels; each level is filled with the grid level.
fixtures::CrpSpec OneObject() {
  using fixtures::EntrySpec;
  using fixtures::Id;
  std::vector<EntrySpec> subs;
  fixtures::BaseSpec base;
  base.levels = {0, 1, 2};
  base.animCount = 1;
  subs.push_back(EntrySpec::Data(Id("Base"), fixtures::BaseBytes(base), 1));
  subs.push_back(EntrySpec::Data(Id("Name"), fixtures::Bytes().text("car", 4), 1));
  for (int l = 0; l < kLevels; ++l) {
    // Damaged lists use the level number plus 32768: level 2 has 2 for the plain list and 32770
    // for the damaged one.
    const auto dix = [l](bool damaged) { return l + (damaged ? 32768 : 0); };
    const std::vector<fixtures::V4> four(4, {0, 0, 0, 1});
    fixtures::PartSpec part;
    // The third number is the byte length of the part's range and must follow the four vertices
    // above: 4 x 16 = 64 for four-float records, 4 x 8 = 32 for texture coordinates.
    part.info = {{0, 0, 64, 0, static_cast<int16_t>(l), 0}, {0, 0, 64, 1, static_cast<int16_t>(l), 0},
                 {0, 0, 32, 2, static_cast<int16_t>(l), 0}, {0, 0, 64, 0x246E, static_cast<int16_t>(l), 0}};
    part.indexRows = {{0, 0x4976, 0}, {1, 0x4975, 3}};
    part.blobs = {{0, 1, 2}, {2, 1, 0}};
    subs.push_back(EntrySpec::Indexed(Id("$n"), dix(false), fixtures::Vec4Bytes(four), 4));
    subs.push_back(EntrySpec::Indexed(Id("nm"), dix(false), fixtures::Vec4Bytes(four), 4));
    // Part indices step by 4096 per level, so the single parts of the three levels get 0, 4096 and
    // 8192.
    subs.push_back(EntrySpec::Indexed(Id("pr"), l * 4096, fixtures::PartBytes(part), 3));
    subs.push_back(EntrySpec::Indexed(Id("tr"), dix(false), fixtures::MatrixBytes(fixtures::Identity()), 16));
    subs.push_back(EntrySpec::Indexed(Id("uv"), dix(false), fixtures::Vec2Bytes({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), 4));
    subs.push_back(EntrySpec::Indexed(Id("vt"), dix(false), fixtures::Vec4Bytes(four), 4));
    subs.push_back(EntrySpec::Indexed(Id("vt"), dix(true), fixtures::Vec4Bytes(four), 4));
  }
  fixtures::CrpSpec model;
  model.objects.push_back(EntrySpec::Container(Id("Arti"), std::move(subs)));
  return model;
}

struct Workload {
  fixtures::TempDir dir;
  std::string crp = dir.Path("model.crp"), glb = dir.Path("model.glb"), out = dir.Path("out.crp"),
              outGlb = dir.Path("out.glb");
  size_t triangles = 0;
  Workload() {
    CCRPFile doc;
    if (!doc.OpenImage(fixtures::BuildCrp(OneObject()))) std::abort();
    // All three levels are filled before the object is duplicated, so the import runs once and the
    // copies carry the full geometry.
    ImportLevelGeometry(fixtures::GridLevel(kGridParts), *doc.Objects.Item(1), {0, 1, 2});
    // Starts at 1 because the original counts as one of the 40 objects.
    for (int i = 1; i < kObjects; ++i) doc.DupObject(1);
    doc.WriteFile(crp);
    ExportModelFile(glb, doc);
    // Counting level 0 of one object is enough, since every level got the same grid and the other
    // objects are duplicates: 40 x 3 x 20,088 = 2,410,560.
    triangles = size_t{kObjects} * kLevels * fixtures::LevelTriangles(ReadLevelGeometry(*doc.Objects.Item(1), 0)).size();
  }
};

void Register(const char* name, std::function<double()> run) { RegisterRuns(name, std::move(run), 3); }

// Elapsed seconds on a monotonic clock for the work alone, so callers can keep preparation out of
// the figure by doing it before the call.
double Timed(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Shared by the child process and the in-process run, so both read the glb with the same steps.
constexpr unsigned kAssimpSteps = aiProcess_JoinIdenticalVertices | aiProcess_Triangulate;

int AssimpRead(const char* path) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, kAssimpSteps);
  // The result is a process exit code. ReadFile returns null on failure, and a scene without
  // meshes counts as failure too.
  return scene && scene->mNumMeshes > 0 ? 0 : 1;
}

bool LoadGlb(const std::string& path, tinygltf::Model& m) {
  tinygltf::TinyGLTF gltf;
  std::string err, warn;
  return gltf.LoadBinaryFromFile(&m, &err, &warn, path);
}

int TinygltfRewrite(const char* in, const char* out) {
  tinygltf::Model m;
  if (!LoadGlb(in, m)) return 1;
  // The flags embed the buffers, leave out pretty printing and write binary glTF; images are not
  // embedded. The in-process run passes the same ones.
  return tinygltf::TinyGLTF().WriteGltfSceneToFile(&m, out, false, true, false, true) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before the benchmark library sees the arguments and before the workload is built, so a
  // reference process pays only for its own job in time and memory.
  if (argc == 3 && std::strcmp(argv[1], "--assimp-read") == 0) return AssimpRead(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--tinygltf-rewrite") == 0) return TinygltfRewrite(argv[2], argv[3]);
  self = std::filesystem::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // The registered lambdas hold references to this object, so it must live until the benchmarks
  // have run.
  const Workload w;
  std::printf("model: %d objects x %d levels, %zu triangles; %ju bytes as CRP, %ju as glb\n", kObjects, kLevels,
              w.triangles, std::uintmax_t(std::filesystem::file_size(w.crp)),
              std::uintmax_t(std::filesystem::file_size(w.glb)));
  const std::string cli = BRINDLE_CLI;
  // Filled in through the pointers below while the processes run, so they are read only after
  // that.
  double importPeak = 0, assimpPeak = 0, exportPeak = 0, rewritePeak = 0;
  RegisterProcess("import_model_process", {cli, "import-model", w.crp, w.glb, w.out}, &importPeak, 3, "", 0, true);
  RegisterProcess("assimp_read_process", {self, "--assimp-read", w.glb}, &assimpPeak, 3);
  RegisterProcess("export_model_process", {cli, "export-model", w.crp, w.outGlb}, &exportPeak, 3);
  RegisterProcess("tinygltf_rewrite_process", {self, "--tinygltf-rewrite", w.glb, w.outGlb}, &rewritePeak, 3);

  // In process: the same work with the documents and models already read.
  static CCRPFile doc;
  if (!doc.OpenFile(w.crp)) std::abort();
  // Static like doc, so the lambdas can use both without capturing them. Loading happens here,
  // outside the timed work.
  static tinygltf::Model loaded;
  if (!LoadGlb(w.glb, loaded)) std::abort();
  Register("export_model", [&w] { return Timed([&w] { ExportModelFile(w.outGlb, doc); }); });
  Register("tinygltf_write", [&w] {
    return Timed([&w] { tinygltf::TinyGLTF().WriteGltfSceneToFile(&loaded, w.outGlb, false, true, false, true); });
  });
  Register("import_model", [&w] {
    // Each run gets a newly opened document, so no import lands on the result of an earlier one.
    // Opening and destroying it fall outside Timed.
    CCRPFile into;
    if (!into.OpenFile(w.crp)) std::abort();
    return Timed([&w, &into] { ImportModelFile(w.glb, into, false); });
  });
  Register("assimp_read", [&w] {
    return Timed([&w] {
      Assimp::Importer importer;
      benchmark::DoNotOptimize(importer.ReadFile(w.glb, kAssimpSteps));
    });
  });

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  bool within = reporter.PrintRatio("import_model_process", "assimp_read_process", "import-model of the glb (process)",
                                    "Assimp reading it, joining identical vertices and triangulating (process)", 1.5);
  // Uses &= rather than &&, so the remaining ratios are still printed after one has failed.
  within &= reporter.PrintRatio("export_model_process", "tinygltf_rewrite_process", "export-model to glb (process)",
                                "tinygltf reading and writing the same glb (process)", 1.5);
  within &= reporter.PrintRatio("import_model", "assimp_read", "import-model of the glb (in process)",
                                "Assimp reading it with the same post-processing", 1.5);
  within &= reporter.PrintRatio("export_model", "tinygltf_write", "export-model to glb (in process)",
                                "tinygltf writing the same buffers", 1.5);
  std::printf("\npeak memory: import-model %.0f MiB (Assimp %.0f MiB), export-model %.0f MiB (tinygltf %.0f MiB)\n",
              importPeak, assimpPeak, exportPeak, rewritePeak);
  return within ? 0 : 1;
}
