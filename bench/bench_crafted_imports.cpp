// Small files that declare far more than they hold, or once tripped a library,
// imported as a user would (brindle-yard-cli import-png / import-dds into a
// texture of the demo model, import-mesh into one of its levels, import-model
// of the demo's own export with its extras edited; each a whole process), and
// check of files far larger than a model can be: each must end within a second
// and 256 MiB (check: 64 MiB), whatever it declares, refused or taken. Prints
// each file's time, peak memory and outcome, and the worst of them against
// those limits.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures/crafted_files.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/png_bytes.h"
#include "fixtures/temp_dir.h"

namespace {

constexpr double kSecondsLimit = 1.0, kMiBLimit = 256.0;
constexpr int kRuns = 5;

using fixtures::Deflate;
using fixtures::PngChunk;
using fixtures::PngFile;
using fixtures::PngHeader;

struct Crafted {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<Crafted> CraftedFiles() {
  std::vector<Crafted> files;
  // 41 bytes: a 1 × 1 header and an IDAT declaring 0x7FFFFFFF bytes.
  std::vector<uint8_t> huge = PngFile({PngChunk("IHDR", PngHeader(1, 1, 8, 6))});
  huge.insert(huge.end(), {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'});
  files.push_back({"idat-0x7fffffff.png", huge});
  files.push_back({"empty-11520x16384.png",
                   PngFile({PngChunk("IHDR", PngHeader(11520, 16384, 8, 6)), PngChunk("IEND", {})})});
  // 23168 × 23168 one-bit pixels of real, all-zero pixel data: 65 KB.
  files.push_back({"zeros-23168x23168.png",
                   PngFile({PngChunk("IHDR", PngHeader(23168, 23168, 1, 0)),
                            PngChunk("IDAT", Deflate(std::vector<uint8_t>(size_t{23168} * (1 + 23168 / 8), 0))),
                            PngChunk("IEND", {})})});
  // The largest picture an image may have, 4000 × 4000 flat, into the demo's 64 × 64 DXT1 body: refused from its size.
  std::vector<uint8_t> rows;
  const std::vector<uint8_t> row(1 + 4000 * 3, 0);
  for (int y = 0; y < 4000; ++y) rows.insert(rows.end(), row.begin(), row.end());
  files.push_back({"flat-4000x4000.png", PngFile({PngChunk("IHDR", PngHeader(4000, 4000, 8, 2)),
                                                  PngChunk("IDAT", Deflate(rows)), PngChunk("IEND", {})})});
  // A DDS header declaring 65535 × 65535 DXT1 with nothing after it.
  std::vector<uint8_t> dds(128, 0);
  const uint32_t fields[][2] = {{4, 124}, {8, 0x1007}, {12, 65535}, {16, 65535}, {76, 32}, {80, 4}, {84, 0x31545844}};
  for (const auto& [at, v] : fields)
    for (int i = 0; i < 4; ++i) dds[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  files.push_back({"dxt1-65535x65535.dds", dds});
  for (const fixtures::CraftedFile& f : fixtures::CraftedMeshFiles()) files.push_back({f.name, f.bytes});
  return files;
}

// What a run of the tool took and how it ended.
struct Outcome {
  double seconds = -1, peakMiB = 0;
  int status = -1;  // the exit status; -1: ended by a signal
};

Outcome Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {};
  Outcome o;
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.peakMiB = double(usage.ru_maxrss) / 1024.0;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// A glb's JSON and its binary chunk, and back.
struct Glb {
  nlohmann::json json;
  std::vector<uint8_t> bin;
};

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

Glb ParseGlb(const std::vector<uint8_t>& b) {
  const uint32_t jsonLength = U32(b, 12);
  Glb g;
  g.json = nlohmann::json::parse(b.begin() + 20, b.begin() + 20 + jsonLength);
  const size_t binAt = 20 + jsonLength;
  if (binAt + 8 <= b.size()) g.bin.assign(b.begin() + static_cast<long>(binAt + 8), b.end());
  return g;
}

std::vector<uint8_t> WriteGlb(const Glb& g) {
  std::string text = g.json.dump();
  while (text.size() % 4) text += ' ';
  std::vector<uint8_t> out;
  const auto put = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t total = static_cast<uint32_t>(12 + 8 + text.size() + (g.bin.empty() ? 0 : 8 + g.bin.size()));
  put(0x46546C67), put(2), put(total);
  put(static_cast<uint32_t>(text.size())), put(0x4E4F534A);
  out.insert(out.end(), text.begin(), text.end());
  if (!g.bin.empty()) {
    put(static_cast<uint32_t>(g.bin.size())), put(0x004E4942);
    out.insert(out.end(), g.bin.begin(), g.bin.end());
  }
  return out;
}

// The first part record in the extras of the export's levels.
nlohmann::json& FirstPart(Glb& g) {
  for (auto& node : g.json["nodes"])
    if (node.contains("extras") && node["extras"]["brindle"].contains("parts"))
      for (auto& part : node["extras"]["brindle"]["parts"])
        if (part.contains("entry") && part["lists"].size() >= 2) return part;
  std::fprintf(stderr, "the export holds no part record\n");
  std::exit(2);
}

std::string Hex(const std::vector<uint8_t>& b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) s += kDigits[v >> 4], s += kDigits[v & 15];
  return s;
}

std::vector<uint8_t> Unhex(const std::string& s) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return b;
}

// Index row k of a part's head (the rows end the head, 8 bytes each: Index,
// Id, Offset): its Offset set.
void SetRowOffset(nlohmann::json& part, size_t k, int32_t offset) {
  std::vector<uint8_t> head = Unhex(part["head"]);
  const size_t rows = part["lists"].size();
  std::memcpy(head.data() + head.size() - 8 * (rows - k) + 4, &offset, 4);
  part["head"] = Hex(head);
}

// The demo's own export-model glb, edited as issue-finding attacks edited it.
std::vector<Crafted> CraftedModelFiles(const std::string& demo, const fixtures::TempDir& dir) {
  const std::string glb = dir.Path("export.glb");
  if (Run({BRINDLE_CLI, "export-model", demo, glb}).status != 0) {
    std::fprintf(stderr, "export-model failed\n");
    std::exit(2);
  }
  const Glb exported = ParseGlb(fixtures::ReadBytes(glb));
  std::vector<Crafted> files;
  const auto edit = [&](const std::string& name, const std::function<void(nlohmann::json&)>& change) {
    Glb g = exported;
    change(FirstPart(g));
    files.push_back({name, WriteGlb(g)});
  };
  edit("part-flags-0.glb", [](nlohmann::json& p) { p["entry"][1] = 0; });
  edit("part-flags-2^32.glb", [](nlohmann::json& p) { p["entry"][1] = uint64_t{1} << 32; });
  edit("rows-overlapping.glb", [](nlohmann::json& p) { SetRowOffset(p, 1, 0); });
  edit("row-offset-2^31.glb", [](nlohmann::json& p) { SetRowOffset(p, 1, 0x7FFFFFF0); });
  edit("refs-40000x=1.glb", [](nlohmann::json& p) {
    // 40,000 more lists, each "the same as list 1", with a head row for each.
    std::vector<uint8_t> head = Unhex(p["head"]);
    const std::vector<uint8_t> row(head.end() - 8, head.end());
    for (int i = 0; i < 40000; ++i) {
      p["lists"].push_back("=1");
      head.insert(head.end(), row.begin(), row.end());
    }
    p["head"] = Hex(head);
  });
  return files;
}

}  // namespace

int main() {
  fixtures::TempDir dir;
  const std::string demo = dir.Path("demo.crp"), out = dir.Path("out.crp");
  fixtures::WriteBytes(demo, fixtures::BuildCrp(fixtures::DemoSpec()));
  struct Input {
    std::string name;
    uint64_t bytes;
    std::vector<std::string> args;
    double miBLimit = kMiBLimit;
  };
  std::vector<Input> inputs;
  const auto add = [&](const Crafted& c, std::vector<std::string> args) {
    fixtures::WriteBytes(dir.Path(c.name), c.bytes);
    inputs.push_back({c.name, c.bytes.size(), std::move(args)});
  };
  for (const Crafted& c : CraftedFiles()) {
    const std::string path = dir.Path(c.name);
    const bool dds = c.name.ends_with(".dds"), png = c.name.ends_with(".png");
    add(c, png || dds ? std::vector<std::string>{BRINDLE_CLI, dds ? "import-dds" : "import-png", demo, "5", path, out}
                      : std::vector<std::string>{BRINDLE_CLI, "import-mesh", demo, "1", "0", path, out});
  }
  for (const Crafted& c : CraftedModelFiles(demo, dir))
    add(c, {BRINDLE_CLI, "import-model", demo, dir.Path(c.name), out});
  // Sparse files far beyond what a model can be: no disk, and nothing of them
  // may be read. Zeros, a "Car " header, and a glb header.
  const auto sparse = [&](const std::string& name, std::vector<uint8_t> start, uint64_t size) {
    fixtures::WriteBytes(dir.Path(name), start);
    std::filesystem::resize_file(dir.Path(name), size);
    return dir.Path(name);
  };
  const std::string zeros = sparse("zeros-4GiB.crp", {}, uint64_t{4} << 30);
  const std::string car = sparse("car-4GiB.crp", {0x20, 0x72, 0x61, 0x43}, uint64_t{4} << 30);
  const std::string big = sparse("big-5GiB.glb", {'g', 'l', 'T', 'F', 2, 0, 0, 0}, uint64_t{5} << 30);
  inputs.push_back({"check zeros-4GiB.crp", uint64_t{4} << 30, {BRINDLE_CLI, "check", zeros}, 64});
  inputs.push_back({"check car-4GiB.crp", uint64_t{4} << 30, {BRINDLE_CLI, "check", car}, 64});
  inputs.push_back({"check both, --jobs 2", uint64_t{8} << 30, {BRINDLE_CLI, "check", "--jobs", "2", zeros, car}, 64});
  inputs.push_back({"import-model big-5GiB.glb", uint64_t{5} << 30, {BRINDLE_CLI, "import-model", demo, big, out}});

  double worstSeconds = 0, worstMiB = 0, worstShare = 0;
  bool endedAll = true;
  for (const Input& in : inputs) {
    double seconds = 1e9, peak = 0;
    int status = 0;
    for (int r = 0; r < kRuns; ++r) {
      std::filesystem::remove(out);
      const Outcome o = Run(in.args);
      // A refusal (1) or a model taken (0); a crash or a signal is neither.
      if (o.status != 0 && o.status != 1) endedAll = false;
      status = o.status;
      seconds = std::min(seconds, o.seconds < 0 ? 1e9 : o.seconds);
      peak = std::max(peak, o.peakMiB);
    }
    const char* ended = status == 1 ? "refused" : status == 0 ? "taken" : "FAILED";
    std::printf("%-28s %11llu bytes: %-7s in %6.1f ms, peak %6.1f MiB (limit %.0f)\n", in.name.c_str(),
                static_cast<unsigned long long>(in.bytes), ended, seconds * 1e3, peak, in.miBLimit);
    worstSeconds = std::max(worstSeconds, seconds);
    worstMiB = std::max(worstMiB, peak);
    worstShare = std::max(worstShare, std::max(seconds / kSecondsLimit, peak / in.miBLimit));
  }
  const bool within = endedAll && worstShare <= 1;
  std::printf("\nworst: %.1f ms (limit %.0f ms), %.1f MiB (limit %.0f MiB; check 64 MiB); ratio to the limit %.2f%s: %s\n",
              worstSeconds * 1e3, kSecondsLimit * 1e3, worstMiB, kMiBLimit, worstShare,
              endedAll ? "" : ", NOT EVERY RUN ENDED IN A REFUSAL OR A MODEL", within ? "within limit" : "OVER LIMIT");
  return within ? 0 : 1;
}
