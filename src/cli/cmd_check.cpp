// check: every model file under the given paths opened, saved, sent to glb and
// back and its textures decoded, on every core, with a line per file in the
// order of the paths.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "cli/check_file.h"
#include "cli/cli.h"
#include "cli/in_order.h"
#include "core/version.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

// One file to check, or a path that could not be looked at.
struct Candidate {
  std::string path;
  uint64_t size = 0;
  std::optional<std::string> refusal;
};

bool NamedCrp(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".crp";
}

bool FileStartsLikeModel(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t first[4] = {};
  in.read(reinterpret_cast<char*>(first), sizeof first);
  return StartsLikeModel(
      std::span<const uint8_t>(first, static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0))));
}

// The model files of a folder and its folders, in name order; folders reached
// through a symbolic link are left out, so that a link cannot make a loop.
void FindInFolder(const fs::path& folder, std::vector<Candidate>& out) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) {
    out.push_back({folder.string(), 0, "cannot read the folder " + folder.string() + ": " + ec.message()});
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  for (const fs::directory_entry& e : entries) {
    if (e.is_symlink(ec) ? false : e.is_directory(ec)) {
      FindInFolder(e.path(), out);
      continue;
    }
    if (!e.is_regular_file(ec)) continue;
    if (!NamedCrp(e.path()) && !FileStartsLikeModel(e.path())) continue;
    const uintmax_t size = e.file_size(ec);
    out.push_back({e.path().string(), ec ? 0 : static_cast<uint64_t>(size), std::nullopt});
  }
}

// Every file the paths name: a file as it is named, whatever it holds; in a
// folder, the files named *.crp or starting like a model.
std::vector<Candidate> FindModels(const std::vector<std::string>& paths) {
  std::vector<Candidate> out;
  for (const std::string& path : paths) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) {
      FindInFolder(path, out);
    } else if (ec || !fs::exists(status)) {
      out.push_back({path, 0, "cannot open " + path + ": " + (ec ? ec.message() : "No such file or directory")});
    } else {
      const uintmax_t size = fs::file_size(path, ec);
      out.push_back({path, ec ? 0 : static_cast<uint64_t>(size), std::nullopt});
    }
  }
  return out;
}

// Files done, of how many, and how fast, on one line of the terminal.
class Progress {
 public:
  Progress(size_t files, Clock::time_point start) : files_(files), start_(start), shown_(isatty(STDERR_FILENO) == 1) {}
  // Before a line goes to stdout: the progress line makes room for it.
  void Clear() {
    if (shown_ && drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }
  void Update(size_t done, uint64_t bytes) {
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done != files_) return;
    last_ = now;
    const double seconds = std::max(std::chrono::duration<double>(now - start_).count(), 1e-3);
    std::fprintf(stderr, "\r\033[K%zu of %zu files, %.1f MiB/s", done, files_, double(bytes) / seconds / (1 << 20));
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  size_t files_;
  Clock::time_point start_, last_;
  bool shown_, drawn_ = false;
};

const char* VerdictText(FileCheck::Verdict v) {
  switch (v) {
    case FileCheck::Verdict::Ok:
      return "OK";
    case FileCheck::Verdict::Refused:
      return "REFUSED";
    case FileCheck::Verdict::Failed:
      return "FAILED";
  }
  return "";
}

std::string Line(const std::string& path, const FileCheck& c) {
  std::string line = path + ": " + VerdictText(c.verdict);
  if (c.verdict == FileCheck::Verdict::Failed) line += " " + c.step;
  if (c.verdict != FileCheck::Verdict::Ok) line += ": " + c.reason;
  return line + "\n";
}

std::string Dump(const json& j) { return j.dump(1, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace

int RunCheck(std::span<const std::string> given) {
  const Clock::time_point start = Clock::now();
  std::vector<std::string> args(given.begin(), given.end());
  const std::vector<std::string> operands = TakeOperandsAfterDashes(args);
  const std::optional<std::string> reportPath = TakeValueOption(args, "--report");
  const int jobs = TakeJobs(args);
  const bool asJson = !TakeOptions(args, {"--json"}).empty();
  args.insert(args.end(), operands.begin(), operands.end());
  if (args.empty()) throw CliUsage{};

  const std::vector<Candidate> files = FindModels(args);
  size_t counts[3] = {};
  uint64_t bytes = 0;
  json lines = json::array(), reports = json::array();
  Progress progress(files.size(), start);
  RunInOrder(
      files.size(), jobs,
      [&](size_t i) {
        const Candidate& c = files[i];
        if (!c.refusal) return CheckModelFile(c.path, reportPath.has_value());
        FileCheck refused;
        refused.verdict = FileCheck::Verdict::Refused;
        refused.reason = *c.refusal;
        refused.report = {{"checks", {{"open", {{"outcome", "REFUSED"}, {"reason", "the file cannot be read"}}}}}};
        return refused;
      },
      [&](size_t i, FileCheck c) {
        ++counts[static_cast<int>(c.verdict)];
        bytes += c.bytes;
        if (asJson) {
          json line = {{"path", files[i].path}, {"result", VerdictText(c.verdict)}};
          if (!c.step.empty()) line["step"] = c.step;
          if (!c.reason.empty()) line["reason"] = c.reason;
          lines.push_back(std::move(line));
        } else {
          progress.Clear();
          const std::string text = Line(files[i].path, c);
          std::fwrite(text.data(), 1, text.size(), stdout);
          std::fflush(stdout);
        }
        if (reportPath) {
          json entry = {{"file", i + 1}};
          entry.update(c.report);
          reports.push_back(std::move(entry));
        }
        progress.Update(i + 1, bytes);
      });
  progress.Clear();

  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const size_t ok = counts[0], refused = counts[1], failed = counts[2];
  const json summary = {{"files", files.size()}, {"ok", ok},       {"refused", refused},
                        {"failed", failed},      {"bytes", bytes}, {"seconds", std::round(seconds * 1000) / 1000}};
  if (asJson) {
    const std::string text = Dump({{"files", lines}, {"summary", summary}});
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    std::printf("checked %zu files, %llu bytes, in %.2f s: %zu OK, %zu refused, %zu failed\n", files.size(),
                static_cast<unsigned long long>(bytes), seconds, ok, refused, failed);
  }
  std::fflush(stdout);
  if (reportPath) {
    const json report = {
        {"program", "brindle-yard-cli " + std::to_string(app::kVersionMajor) + "." +
                        std::to_string(app::kVersionMinor) + "." + std::to_string(app::kVersionRevision)},
        {"holds",
         "per file, numbered in the order check printed them: its size, the SHA-256 of its bytes, its header kind, "
         "the entry Ids with their counts, the payload kinds with their record lengths, the texture pixel kinds, and "
         "each check's outcome with its reason; no geometry, no pixels, no names of objects, materials, textures or "
         "files"},
        {"summary", summary},
        {"files", reports}};
    const std::string text = Dump(report);
    try {
      WriteOutput(*reportPath, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    } catch (const std::exception& e) {
      throw CliRefusal{std::string("The report was not written: ") + e.what()};
    }
  }
  return ok == files.size() ? kDone : kRefused;
}
