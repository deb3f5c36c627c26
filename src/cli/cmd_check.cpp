// check: every model file under the given paths opened, saved, sent to glb and
// back and its textures decoded, on every core, with a line per file in the
// order of the paths.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "cli/check_file.h"
#include "cli/cli.h"
#include "cli/in_order.h"
#include "cli/json_out.h"
#include "core/version.h"
#include "platform/file_io.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

// One file to check, or a folder that could not be listed.
struct Candidate {
  std::string path;
  std::optional<std::string> refusal;
};

bool NamedCrp(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".crp";
}

// Whether a regular file of another name is worth checking: it starts like a
// model, or it cannot be read (its line says why). Opened without waiting, as
// what was a file when the folder was listed may be a FIFO now.
bool WorthChecking(const fs::path& path) {
  try {
    CInputFile in(path.string(), UINT64_MAX);
    uint8_t first[4] = {};
    return StartsLikeModel(std::span<const uint8_t>(first, in.Read(first, sizeof first)));
  } catch (const std::exception&) {
    return true;
  }
}

// The model files of a folder and its folders, in name order; folders reached
// through a symbolic link are left out, so that a link cannot make a loop.
// Whatever is named *.crp is taken, whatever it is (a FIFO, a dangling link),
// so that its line says why it cannot be read; of other names, the regular
// files that start like a model.
void FindInFolder(const fs::path& folder, std::vector<Candidate>& out) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) {
    out.push_back({folder.string(), "cannot read the folder: " + ec.message()});
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  for (const fs::directory_entry& e : entries) {
    const bool link = e.is_symlink(ec);
    const bool folderHere = e.is_directory(ec);
    if (folderHere && !link) {
      FindInFolder(e.path(), out);
      continue;
    }
    if (folderHere) continue;
    if (NamedCrp(e.path()) || (e.is_regular_file(ec) && WorthChecking(e.path())))
      out.push_back({e.path().string(), std::nullopt});
  }
}

// Every file the paths name: a file as it is named, whatever it holds and
// whatever it is (opening it says why it cannot be read); in a folder, the
// files named *.crp or starting like a model.
std::vector<Candidate> FindModels(const std::vector<std::string>& paths) {
  std::vector<Candidate> out;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (fs::is_directory(fs::status(path, ec)))
      FindInFolder(path, out);
    else
      out.push_back({path, std::nullopt});
  }
  return out;
}

// Whether the bytes are UTF-8 (shortest forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b < 0xE0)
      n = 1, cp = b & 0x1F;
    else if (b >= 0xE0 && b < 0xF0)
      n = 2, cp = b & 0x0F;
    else if (b >= 0xF0 && b < 0xF5)
      n = 3, cp = b & 0x07;
    else
      return false;
    if (n >= s.size() - i) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n + 1;
  }
  return true;
}

// The characters a terminal acts on rather than shows: the C0 controls, DEL,
// and the C1 controls (in UTF-8, U+0080 to U+009F). Their length at `at`, or 0.
size_t ControlAt(std::string_view s, size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x20 || b == 0x7F) return 1;
  if (b == 0xC2 && at + 1 < s.size() && static_cast<unsigned char>(s[at + 1]) >= 0x80 &&
      static_cast<unsigned char>(s[at + 1]) < 0xA0)
    return 2;
  return 0;
}

// A name as `ls` quotes it: as it is where every character shows as itself;
// otherwise in single quotes, with each control character, each byte that is
// not UTF-8 and each single quote in $'...' as the shell reads it back
// ('a'$'\n''b'), so that no name can start a line of its own or move the
// terminal's cursor.
std::string QuotedName(std::string_view name) {
  const bool utf8 = IsUtf8(name);
  bool plain = utf8;
  for (size_t i = 0; plain && i < name.size(); ++i) plain = ControlAt(name, i) == 0 && name[i] != '\'';
  if (plain) return std::string(name);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  enum { None, Quoted, Escaped } open = None;
  const auto enter = [&](decltype(open) kind) {
    if (open == kind) return;
    if (open != None) out += '\'';
    out += kind == Escaped ? "$'" : "'";
    open = kind;
  };
  for (size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    size_t n = ControlAt(name, i);
    if (n == 0 && b >= 0x80 && !utf8) n = 1;
    if (n == 0 && name[i] == '\'') {
      enter(Escaped);
      out += "\\'";
      ++i;
      continue;
    }
    if (n == 0) {
      enter(Quoted);
      out += name[i++];
      continue;
    }
    enter(Escaped);
    for (size_t k = 0; k < n; ++k) {
      const auto c = static_cast<unsigned char>(name[i + k]);
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case 0x1B: out += "\\e"; break;
        default: out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
      }
    }
    i += n;
  }
  out += '\'';
  return out;
}

// A reason on one line: its control characters written as C escapes, so that
// a name quoted inside it (a file's, an object's) cannot break the line.
std::string OneLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t control = ControlAt(text, i);
    if (control == 0) {
      out += text[i++];
      continue;
    }
    for (size_t k = 0; k < control; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      out += c == '\n' ? std::string("\\n") : std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    }
    i += control;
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
  std::string line = QuotedName(path) + ": " + VerdictText(c.verdict);
  if (c.verdict == FileCheck::Verdict::Failed) line += " " + c.step;
  if (c.verdict != FileCheck::Verdict::Ok) line += ": " + OneLine(c.reason);
  return line + "\n";
}

// The path in a line of --json: "path" holds it exactly where it is UTF-8;
// where it is not, "path" shows it with U+FFFD for each byte that is not, and
// "pathHex" holds its exact bytes, two lower-case hex digits each.
void PathJson(json& line, const std::string& path) {
  line["path"] = path;
  if (!IsUtf8(path)) line["pathHex"] = HexText(std::span(reinterpret_cast<const uint8_t*>(path.data()), path.size()));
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
          json line = json::object();
          PathJson(line, files[i].path);
          line["result"] = VerdictText(c.verdict);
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
