// The kill test of saving, run by hand (it takes minutes and a gigabyte of disk):
//
//   build/bench/kill_saves [RUNS [MIB [DIR]]]
//
// Makes a model of MIB MiB (256) in a fresh folder under DIR (the temporary folder), then, RUNS
// times (20) each, runs `brindle-yard-cli resave` to another file and in place, and kills it with
// SIGKILL at a random moment within the time a whole save takes (one in each RUNS-th part of it).
// After each kill it looks at the output (the old file, the new one, or anything else: partial)
// and at what else the folder holds (left behind), which it then removes so that each run counts
// on its own. The goal is 0 partial and 0 left behind; the exit status is 0 when it is met. DIR on
// another file system tests that one (one without unnamed files leaves hidden temporary files,
// which the next save removes only once the save that made them is gone and they have gone
// unchanged for a while).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "document/crp_file.h"
#include "fixtures/crp_builder.h"
#include "fixtures/record_bytes.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kEntryBytes = size_t{4} << 20;

uint64_t Hash(const uint8_t* data, size_t n, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

struct Content {
  uint64_t size = 0, hash = 0;
  bool operator==(const Content&) const = default;
};

Content OfBytes(const std::vector<uint8_t>& b) { return {b.size(), Hash(b.data(), b.size())}; }

std::optional<Content> OfFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  Content c{0, 1469598103934665603ull};
  std::vector<uint8_t> buf(size_t{8} << 20);
  while (in) {
    in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    const auto got = static_cast<size_t>(in.gcount());
    c.hash = Hash(buf.data(), got, c.hash);
    c.size += got;
  }
  return c;
}

void Write(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

pid_t StartResave(const fs::path& in, const fs::path& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string cli = BRINDLE_CLI, cmd = "resave", a = in.string(), b = out.string();
  char* argv[] = {cli.data(), cmd.data(), a.data(), b.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, BRINDLE_CLI, &actions, nullptr, argv, environ) != 0)
    throw std::runtime_error("cannot start " BRINDLE_CLI);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  const size_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
  const fs::path base = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path();
  if (runs < 1 || mib < 4) {
    std::fprintf(stderr, "usage: kill_saves [RUNS [MIB [DIR]]]   (RUNS >= 1, MIB >= 4)\n");
    return 2;
  }
  std::string templ = (base / "kill-saves-XXXXXX").string();
  if (!::mkdtemp(templ.data())) {
    std::perror(templ.c_str());
    return 2;
  }
  const fs::path dir = templ, in = dir / "in.crp", out = dir / "out.crp";

  // A model of `mib` MiB: misc entries of 4 MiB each, laid out with gaps so
  // that the saved file (the save layout) differs from the one read.
  fixtures::CrpSpec model;
  std::mt19937_64 fill(7);
  for (size_t i = 0; i < mib / 4; ++i) {
    std::vector<uint8_t> data(kEntryBytes);
    for (size_t at = 0; at < data.size(); at += 8) {
      const uint64_t v = fill();
      std::memcpy(data.data() + at, &v, 8);
    }
    model.misc.push_back(fixtures::EntrySpec::Data(fixtures::Id("Junk"), std::move(data)));
  }
  const std::vector<uint8_t> original = fixtures::BuildCrp(model, {.gap = 48});
  CCRPFile doc;
  if (!doc.OpenImage(original)) {
    std::fprintf(stderr, "the model does not open: %s\n", doc.LastError().c_str());
    return 2;
  }
  const Content old = OfBytes(original), fresh = OfBytes(doc.BuildImage());
  Write(in, original);

  // How long a whole save takes (the middle of three, the first one warming
  // the caches), and that it writes what the document saves.
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    Write(out, original);
    const auto start = Clock::now();
    if (const int s = Wait(StartResave(in, out)); !WIFEXITED(s) || WEXITSTATUS(s) != 0) {
      std::fprintf(stderr, "resave failed\n");
      return 2;
    }
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (OfFile(out) != fresh) {
      std::fprintf(stderr, "resave wrote something else than the document saves\n");
      return 2;
    }
  }
  std::sort(times.begin(), times.end());
  const double whole = times[1];
  const uint32_t seed = std::random_device{}();
  std::printf("%zu MiB model in %s; a whole save takes %.2f s; seed %u\n", mib, dir.c_str(), whole, seed);

  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int totalPartial = 0, totalLeft = 0;
  for (const bool inPlace : {false, true}) {
    int olds = 0, news = 0, partial = 0, missing = 0, leftFiles = 0;
    uintmax_t leftBytes = 0;
    std::printf("\n%s:\n", inPlace ? "in place (resave out.crp out.crp)" : "to another file (resave in.crp out.crp)");
    for (int run = 1; run <= runs; ++run) {
      Write(out, original);
      // A random moment in the run's own slice of the save, so that the
      // kills cover all of it.
      const double at = whole * (run - 1 + unit(rng)) / runs;
      const pid_t pid = StartResave(inPlace ? out : in, out);
      std::this_thread::sleep_for(std::chrono::duration<double>(at));
      ::kill(pid, SIGKILL);
      const int status = Wait(pid);
      const bool finished = WIFEXITED(status);
      const std::optional<Content> now = OfFile(out);
      const char* what = !now ? "missing" : *now == old ? "old" : *now == fresh ? "new" : "PARTIAL";
      (!now ? missing : *now == old ? olds : *now == fresh ? news : partial)++;
      std::string left;
      for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path() == in || e.path() == out) continue;
        std::error_code ec;
        const uintmax_t size = fs::is_regular_file(e.path(), ec) ? fs::file_size(e.path(), ec) : 0;
        left += " " + e.path().filename().string() + " (" + std::to_string(size) + " bytes)";
        ++leftFiles;
        leftBytes += size;
        fs::remove_all(e.path(), ec);
      }
      std::printf("  run %2d: killed at %5.2f s%s: output %s; left behind:%s\n", run, at,
                  finished ? " (after it had finished)" : "", what, left.empty() ? " nothing" : left.c_str());
    }
    std::printf("  old %d, new %d, partial %d, missing %d; left behind %d files, %.1f MB\n", olds, news, partial,
                missing, leftFiles, double(leftBytes) / 1e6);
    totalPartial += partial + missing;
    totalLeft += leftFiles;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::printf("\ngoal 0 partial, 0 left behind: %d partial or missing, %d left behind: %s\n", totalPartial, totalLeft,
              totalPartial == 0 && totalLeft == 0 ? "met" : "NOT MET");
  return totalPartial == 0 && totalLeft == 0 ? 0 : 1;
}
