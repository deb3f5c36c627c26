// check over a folder, and the batch form of export-model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "cli_runner.h"
#include "demo_files.h"
#include "core/entry.h"
#include "core/mdl_main.h"
#include "document/crp_file.h"
#include "fixtures/compress10fb.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/temp_dir.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using fixtures::EntrySpec;
using fixtures::Id;

namespace {

// A folder as users have them: good files, a compressed one, one cut short, a
// text file with a .crp name, a model whose texture is not an FSH file, a file
// of another name that is a model, a file that is not, and folders in folders.
struct Folder {
  fixtures::TempDir dir;
  std::vector<uint8_t> demo = fixtures::BuildCrp(fixtures::DemoSpec());
  std::vector<uint8_t> packed = fixtures::Compress10FB(demo);
  std::vector<uint8_t> reversed = fixtures::BuildCrp(fixtures::DemoSpec(), {.reversePayloads = true});
  std::vector<uint8_t> badTexture = [] {
    fixtures::CrpSpec model = fixtures::DemoSpec();
    model.misc.push_back(EntrySpec::Indexed(Id("sf"), 9, {'j', 'u', 'n', 'k'}, 1));
    return fixtures::BuildCrp(model);
  }();
  std::string notes = "these are my notes, not a model\n";
  uint64_t bytes = 0;

  Folder() {
    fs::create_directories(dir.Dir() / "sub" / "deeper");
    Write("demo.crp", demo);
    Write("packed.crp", packed);
    Write("cut.crp", std::vector<uint8_t>(demo.begin(), demo.begin() + 2000));
    Write("notes.crp", std::vector<uint8_t>(notes.begin(), notes.end()));
    Write("badtex.crp", badTexture);
    Write("sub/Upper.CRP", reversed);
    Write("sub/deeper/model.bin", demo);
    fixtures::WriteBytes(Path("readme.txt"), std::vector<uint8_t>(notes.begin(), notes.end()));
  }
  void Write(const std::string& name, const std::vector<uint8_t>& b) {
    fixtures::WriteBytes(Path(name), b);
    bytes += b.size();
  }
  std::string Path(const std::string& name) const { return (dir.Dir() / name).string(); }
  std::string Root() const { return dir.Dir().string(); }
  // Every file under the folder with its bytes.
  std::map<std::string, std::vector<uint8_t>> Contents() const {
    std::map<std::string, std::vector<uint8_t>> all;
    for (const auto& e : fs::recursive_directory_iterator(dir.Dir()))
      if (e.is_regular_file()) all[e.path().string()] = fixtures::ReadBytes(e.path().string());
    return all;
  }
};

// The lines check prints for the folder, in the order of the names, before the summary.
std::vector<std::string> ExpectedLines(const Folder& f) {
  return {
      f.Path("badtex.crp") + ": FAILED textures: misc entry 9: Not an FSH file: it does not begin with \"SHPI\".",
      f.Path("cut.crp") + ": REFUSED: Not valid Crp file! (object 1, entry ",
      f.Path("demo.crp") + ": OK",
      f.Path("notes.crp") +
          ": REFUSED: Not valid Crp file! (the header: it names neither a \"Car \" nor a \"Trak\" model)",
      f.Path("packed.crp") + ": OK",
      f.Path("sub/Upper.CRP") + ": OK",
      f.Path("sub/deeper/model.bin") + ": OK",
  };
}

// The summary without its time, which differs from run to run.
std::string Untimed(const std::string& summary) {
  const size_t in = summary.find(", in "), colon = summary.find(" s: ");
  if (in == std::string::npos || colon == std::string::npos) return summary;
  return summary.substr(0, in) + summary.substr(colon + 2);
}

// Every string and every number in a JSON value, keys included.
void Walk(const json& j, const std::function<void(const json&)>& visit) {
  visit(j);
  if (j.is_object())
    for (const auto& [key, value] : j.items()) {
      visit(json(key));
      Walk(value, visit);
    }
  if (j.is_array())
    for (const json& v : j) Walk(v, visit);
}

std::string Sha256Sum(const std::string& path) {
  FILE* p = popen(("sha256sum '" + path + "'").c_str(), "r");
  char buf[65] = {};
  const size_t n = p ? std::fread(buf, 1, 64, p) : 0;
  if (p) pclose(p);
  return std::string(buf, n);
}

// How many entries of each Id the model holds, counted from the document.
std::map<std::string, int> IdCounts(const std::vector<uint8_t>& image) {
  CCRPFile doc;
  EXPECT_TRUE(doc.OpenImage(image));
  std::map<std::string, int> counts;
  std::function<void(const CEntry&)> add = [&](const CEntry& e) {
    ++counts[IdToText(e.Id)];
    if (e.SubEntries)
      for (const auto& s : *e.SubEntries) add(*s);
  };
  for (const auto& e : doc.Objects) add(*e);
  for (const auto& e : doc.Misc) add(*e);
  return counts;
}

}  // namespace

TEST(CliCheck, AFolderGivesALinePerFileInNameOrderAndASummary) {
  Folder f;
  const auto before = f.Contents();
  const CliResult r = RunCli({"check", f.Root()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");  // no progress line when stderr is not a terminal
  const std::vector<std::string> lines = Lines(r.out), expected = ExpectedLines(f);
  ASSERT_EQ(lines.size(), expected.size() + 1) << r.out;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
  EXPECT_EQ(Untimed(lines.back()), "checked 7 files, " + std::to_string(f.bytes) + " bytes: 4 OK, 2 refused, 1 failed")
      << lines.back();
  // Nothing on disk changed: the compressed file is still compressed, and no file came or went.
  EXPECT_EQ(f.Contents(), before);
}

TEST(CliCheck, TheOutputIsTheSameWithOneWorkerAndWithFour) {
  Folder f;
  // Named twice and through a file too, so that there are more files than workers.
  const std::vector<std::string> paths = {f.Root(), f.Path("sub"), f.Path("demo.crp"), f.Root()};
  std::vector<std::string> args1 = {"check", "--jobs", "1"}, args4 = {"check", "--jobs=4"};
  args1.insert(args1.end(), paths.begin(), paths.end());
  args4.insert(args4.end(), paths.begin(), paths.end());
  const CliResult one = RunCli(args1), four = RunCli(args4);
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(four.status, 1);
  std::vector<std::string> a = Lines(one.out), b = Lines(four.out);
  ASSERT_EQ(a.size(), 7u + 2u + 1u + 7u + 1u);
  ASSERT_EQ(a.size(), b.size());
  a.back() = Untimed(a.back());
  b.back() = Untimed(b.back());
  EXPECT_EQ(a, b);
}

TEST(CliCheck, JsonHoldsTheSameLinesAndSummary) {
  Folder f;
  const CliResult r = RunCli({"check", "--json", f.Root()});
  EXPECT_EQ(r.status, 1);
  const json j = json::parse(r.out);
  const std::vector<std::string> expected = ExpectedLines(f);
  ASSERT_EQ(j["files"].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const json& line = j["files"][i];
    std::string text = line["path"].get<std::string>() + ": " + line["result"].get<std::string>();
    if (line.contains("step")) text += " " + line["step"].get<std::string>();
    if (line.contains("reason")) text += ": " + line["reason"].get<std::string>();
    EXPECT_EQ(text.rfind(expected[i], 0), 0u) << text;
  }
  EXPECT_EQ(j["summary"]["files"], 7);
  EXPECT_EQ(j["summary"]["ok"], 4);
  EXPECT_EQ(j["summary"]["refused"], 2);
  EXPECT_EQ(j["summary"]["failed"], 1);
  EXPECT_EQ(j["summary"]["bytes"], f.bytes);
  EXPECT_TRUE(j["summary"]["seconds"].is_number());
}

TEST(CliCheck, TheReportHoldsNoNamesAndNoGeometry) {
  Folder f;
  const std::string report = f.Path("report.json");
  const CliResult r = RunCli({"check", "--report", report, f.Root()});
  EXPECT_EQ(r.status, 1);
  const json j = json::parse(fixtures::ReadBytes(report));
  const json& files = j["files"];
  ASSERT_EQ(files.size(), 7u);

  // No names of objects, materials, textures, texts or files, nothing of the
  // folder's path, and not a single number that is not whole: no geometry.
  const char* names[] = {"body", "headlight", "spoiler", "paint",  "glass", "tyre",      "wing", "glas",  "rm_body",
                         "demo", "notes",     "badtex",  "packed", "Upper", "model.bin", "sub",  "deeper"};
  Walk(files, [&](const json& v) {
    if (v.is_string()) {
      const std::string s = v.get<std::string>();
      for (const char* name : names) EXPECT_EQ(s.find(name), std::string::npos) << s;
      EXPECT_EQ(s.find(f.Root()), std::string::npos) << s;
    }
    if (v.is_number()) {
      EXPECT_TRUE(v.is_number_integer()) << v;
    }
  });

  // badtex.crp: its numbers, and each check with its outcome.
  const json& bad = files[0];
  EXPECT_EQ(bad["file"], 1);
  EXPECT_EQ(bad["size"], f.badTexture.size());
  EXPECT_EQ(bad["sha256"], Sha256Sum(f.Path("badtex.crp")));
  EXPECT_EQ(bad["header"]["kind"], "Car ");
  EXPECT_EQ(bad["header"]["firstBytes"], "20726143");
  EXPECT_EQ(bad["model"]["objects"], 3);
  EXPECT_EQ(bad["model"]["misc"], 9);
  const std::map<std::string, int> ids = IdCounts(f.badTexture);
  const auto counted = bad["entryIds"].get<std::map<std::string, int>>();
  EXPECT_EQ(counted, ids);
  EXPECT_EQ(bad["payloads"]["CPart"]["count"], ids.at("pr"));
  EXPECT_EQ(bad["payloads"]["CRawData"]["least"], 4);  // the junk texture
  EXPECT_EQ(bad["levels"], 5);
  EXPECT_EQ(bad["textures"]["pixelKinds"], json({{"ARGB8888", 1}, {"DXT1", 1}, {"P8", 1}}));
  EXPECT_EQ(bad["checks"]["open"]["outcome"], "OK");
  EXPECT_EQ(bad["checks"]["save"]["outcome"], "OK");
  EXPECT_EQ(bad["checks"]["glb"]["outcome"], "OK");
  EXPECT_EQ(bad["checks"]["textures"]["outcome"], "FAILED");
  EXPECT_EQ(bad["checks"]["textures"]["reason"], "misc entry 9: Not an FSH file: it does not begin with \"SHPI\".");

  // cut.crp: refused on open, nothing after it run; packed.crp: the size it expands to.
  EXPECT_EQ(files[1]["checks"]["open"]["outcome"], "REFUSED");
  EXPECT_EQ(files[1]["checks"]["glb"]["outcome"], "not run");
  EXPECT_FALSE(files[1].contains("entryIds"));
  EXPECT_EQ(files[4]["header"]["kind"], "10 FB");
  EXPECT_EQ(files[4]["header"]["expandedSize"], f.demo.size());
  EXPECT_EQ(files[4]["model"]["kind"], "Car ");
  // The same bytes under two names have the same hash, and only they do.
  EXPECT_EQ(files[2]["sha256"], files[6]["sha256"]);
  EXPECT_NE(files[2]["sha256"], files[5]["sha256"]);
  EXPECT_EQ(j["summary"]["failed"], 1);
}

// A model as this program saves it, whole and kept without the zeros that
// close it, passes every step as a model of another layout does.
TEST(CliCheck, AModelAsThisProgramSavesIt) {
  Folder f;
  CCRPFile doc;
  ASSERT_TRUE(doc.OpenImage(f.demo));
  std::vector<uint8_t> saved = doc.BuildImage();
  fixtures::WriteBytes(f.Path("saved.crp"), saved);
  const CEntry& last = *doc.Misc.Item(doc.Misc.Count());
  saved.resize(static_cast<size_t>(last.Offs) + last.Data->WrittenSize());
  fixtures::WriteBytes(f.Path("unpadded.crp"), saved);
  const std::string report = f.Path("report.json");
  const CliResult r = RunCli({"check", "--report", report, f.Path("saved.crp"), f.Path("unpadded.crp")});
  EXPECT_EQ(r.status, 0) << r.out;
  const json j = json::parse(fixtures::ReadBytes(report));
  ASSERT_EQ(j["files"].size(), 2u);
  for (const json& file : j["files"]) {
    EXPECT_EQ(file["levels"], 5);
    for (const char* step : {"open", "geometry", "save", "glb", "textures"})
      EXPECT_EQ(file["checks"][step]["outcome"], "OK") << step;
  }
}

TEST(CliCheck, ExitStatusAndWrongUsage) {
  Folder f;
  CliResult r = RunCli({"check", f.Path("demo.crp"), f.Path("sub")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Lines(r.out).front(), f.Path("demo.crp") + ": OK");

  // A file named on the command line is checked whatever its name and content.
  r = RunCli({"check", f.Path("readme.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.out).front().rfind(f.Path("readme.txt") + ": REFUSED: Not valid Crp file!", 0), 0u) << r.out;

  r = RunCli({"check", f.Path("absent.crp"), "--", "--jobs"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.out)[0], f.Path("absent.crp") + ": REFUSED: cannot open: there is no such file");
  EXPECT_EQ(Lines(r.out)[1], "--jobs: REFUSED: cannot open: there is no such file");

  // An empty folder: nothing to fault.
  fs::create_directories(f.dir.Dir() / "empty");
  r = RunCli({"check", f.Path("empty")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Untimed(r.out), "checked 0 files, 0 bytes: 0 OK, 0 refused, 0 failed\n");

  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"check", "--json"},
                                             {"check", "--jobs", "0", f.Root()},
                                             {"check", "--jobs", "x", f.Root()},
                                             {"check", "--jobs", "257", f.Root()},
                                             {"check", "--quiet", f.Root()},
                                             {"check", "--report"},
                                             {"check", "--jobs", "1", "--jobs", "2", f.Root()}}) {
    r = RunCli(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_EQ(r.err, "usage: brindle-yard-cli check [--json] [--report FILE] [--jobs N] PATH...\n");
    EXPECT_EQ(r.out, "");
  }

  // A report that cannot be written: the lines all the same, then why, status 1.
  r = RunCli({"check", "--report", f.Path("absent/report.json"), f.Path("demo.crp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.out).front(), f.Path("demo.crp") + ": OK");
  EXPECT_EQ(r.err.rfind("The report was not written: ", 0), 0u) << r.err;
}

// On a terminal, stderr carries a progress line, drawn over itself and wiped at the end.
TEST(CliCheck, AProgressLineOnATerminal) {
  Folder f;
  const std::string out = f.Path("lines.txt");
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, STDOUT_FILENO);
    execl(BRINDLE_CLI, BRINDLE_CLI, "check", "--jobs", "1", f.Root().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string terminal;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) terminal.append(buf, static_cast<size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_NE(terminal.find("\r\033[K7 of 7 files, "), std::string::npos) << terminal;
  EXPECT_NE(terminal.find(" MiB/s"), std::string::npos) << terminal;
  EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\033[K") << terminal;
  const std::vector<uint8_t> lines = fixtures::ReadBytes(out);
  EXPECT_EQ(Lines(std::string(lines.begin(), lines.end())).size(), 8u);
}

// Files damaged in every way a copy can go wrong never stop the run, never
// crash it, and each gets its line.
TEST(CliCheck, DamagedFilesNeverStopTheRun) {
  Folder f;
  const fs::path damaged = f.dir.Dir() / "damaged";
  fs::create_directories(damaged);
  std::mt19937 rng(7);
  std::vector<std::string> names;
  const auto add = [&](std::vector<uint8_t> bytes) {
    names.push_back((damaged / ("file" + std::to_string(100 + names.size()) + ".crp")).string());
    fixtures::WriteBytes(names.back(), bytes);
  };
  for (size_t cut : {0, 1, 15, 16, 17, 100, 1000, 30000})
    add(std::vector<uint8_t>(f.demo.begin(), f.demo.begin() + static_cast<ptrdiff_t>(std::min(cut, f.demo.size()))));
  for (size_t cut : {2, 5, 100, 3000})
    add(std::vector<uint8_t>(f.packed.begin(), f.packed.begin() + static_cast<ptrdiff_t>(cut)));
  // Bytes overwritten: in the tables, anywhere, and in the compressed stream.
  for (int i = 0; i < 40; ++i) {
    std::vector<uint8_t> bytes = i % 4 == 3 ? f.packed : f.demo;
    const size_t span = i % 2 ? bytes.size() : std::min<size_t>(bytes.size(), 400);
    for (int k = 0; k < 1 + i % 5; ++k) bytes[rng() % span] = static_cast<uint8_t>(rng());
    add(bytes);
  }
  const CliResult r = RunCli({"check", "--jobs", "2", "--report", f.Path("report.json"), damaged.string()});
  ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), names.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(lines[i].rfind(names[i] + ": ", 0), 0u) << lines[i];
  const json report = json::parse(fixtures::ReadBytes(f.Path("report.json")));
  EXPECT_EQ(report["files"].size(), names.size());
}

TEST(CliExportModel, TheBatchFormWritesOneFilePerInputAndGoesOnPastARefusal) {
  Folder f;
  const std::string out = f.Path("out");
  const std::string single = f.Path("single.glb");
  ASSERT_EQ(RunCli({"export-model", f.Path("demo.crp"), single}).status, 0);

  CliResult r = RunCli({"export-model", "--out-dir", out, f.Path("demo.crp"), f.Path("cut.crp"),
                        f.Path("sub/Upper.CRP"), f.Path("packed.crp"), f.Path("sub/deeper/model.bin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Each input's line in the order given (what it wrote, or why not), then the count.
  const std::vector<std::string> errors = Lines(r.err);
  ASSERT_EQ(errors.size(), 6u) << r.err;
  EXPECT_EQ(errors[0], f.Path("demo.crp") + ": 5 levels, 0 textures → " + out + "/demo.glb");
  EXPECT_EQ(errors[1].rfind(f.Path("cut.crp") + ": Not valid Crp file! (object 1, entry ", 0), 0u) << errors[1];
  EXPECT_EQ(errors[5], "5 inputs: 4 written, 1 refused") << r.err;
  EXPECT_EQ(fixtures::ReadBytes(out + "/demo.glb"), fixtures::ReadBytes(single));
  EXPECT_EQ(fixtures::ReadBytes(out + "/packed.glb"), fixtures::ReadBytes(single));
  EXPECT_TRUE(fs::exists(out + "/Upper.glb"));
  EXPECT_TRUE(fs::exists(out + "/model.glb"));
  EXPECT_FALSE(fs::exists(out + "/cut.glb"));

  // Two inputs of one name: the second is refused rather than writing over the first.
  const std::string again = f.Path("again");
  fs::copy_file(f.Path("demo.crp"), f.Path("sub/demo.crp"));
  r = RunCli({"export-model", "--format", "obj", "--jobs", "2", "--out-dir=" + again, f.Path("demo.crp"),
              f.Path("sub/demo.crp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, f.Path("demo.crp") + ": 5 levels, 0 textures → " + again + "/demo.obj\n" + f.Path("sub/demo.crp") +
                       ": its output " + again + "/demo.obj is the output of " + f.Path("demo.crp") +
                       ", given before it\n2 inputs: 1 written, 1 refused\n");
  EXPECT_TRUE(fs::exists(again + "/demo.obj"));
  EXPECT_TRUE(fs::exists(again + "/demo.mtl"));

  r = RunCli({"export-model", "--out-dir", again, f.Path("demo.crp")});
  EXPECT_EQ(r.status, 0) << r.err;

  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"export-model", "--out-dir", out},
                                             {"export-model", "--out-dir", out, "--format", "arp", f.Path("demo.crp")},
                                             {"export-model", "--out-dir", out, "--format", "xyz", f.Path("demo.crp")},
                                             {"export-model", f.Path("demo.crp"), single, f.Path("demo.crp")},
                                             {"export-model", "--format", "obj", f.Path("demo.crp"), single}}) {
    r = RunCli(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.err.rfind("usage: brindle-yard-cli export-model ", 0), 0u) << r.err;
  }
}

// The batch form of export-textures: each model's images in a folder of its
// own, as the single form writes them; a refused model is named and the others
// go on; what the single form says of a skipped image comes after its model's path.
TEST(CliExportTextures, TheBatchFormWritesAFolderPerModel) {
  Folder f;
  const std::string single = f.Path("single");
  ASSERT_EQ(RunCli({"export-textures", f.Path("demo.crp"), single}).status, 0);
  const std::string out = f.Path("out");
  CliResult r = RunCli({"export-textures", "--jobs", "2", "--out-dir", out, f.Path("demo.crp"), f.Path("cut.crp"),
                        f.Path("badtex.crp"), "--dds"});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> errors = Lines(r.err);
  ASSERT_EQ(errors.size(), 5u) << r.err;
  EXPECT_EQ(errors[0], f.Path("demo.crp") + ": 3 pictures → " + out + "/demo/");
  EXPECT_EQ(errors[1].rfind(f.Path("cut.crp") + ": Not valid Crp file!", 0), 0u) << errors[1];
  EXPECT_EQ(errors[2].rfind(f.Path("badtex.crp") + ": misc entry ", 0), 0u) << errors[2];  // its junk texture is skipped
  EXPECT_EQ(errors[4], "3 inputs: 2 written, 1 refused");
  std::vector<std::string> singleFiles, batchFiles;
  for (const auto& e : fs::directory_iterator(single)) singleFiles.push_back(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(out + "/demo")) batchFiles.push_back(e.path().filename().string());
  std::sort(singleFiles.begin(), singleFiles.end());
  std::sort(batchFiles.begin(), batchFiles.end());
  // With --dds the DXT1 body goes as .dds; the rest as in the single form.
  ASSERT_EQ(batchFiles.size(), singleFiles.size());
  for (size_t i = 0; i < batchFiles.size(); ++i)
    EXPECT_EQ(fs::path(batchFiles[i]).stem(), fs::path(singleFiles[i]).stem()) << batchFiles[i];
  EXPECT_TRUE(fs::exists(out + "/badtex"));
  EXPECT_FALSE(fs::exists(out + "/cut"));

  r = RunCli({"export-textures", "--jobs", "2", f.Path("demo.crp"), single});
  EXPECT_EQ(r.status, 2);  // --jobs belongs to the batch form
  EXPECT_EQ(r.err.rfind("usage: brindle-yard-cli export-textures ", 0), 0u) << r.err;
}

// Whatever a folder holds that cannot be read gets a line saying why, and
// nothing holds check up: a FIFO (of a model's name; of another name it is
// passed over, never opened), a dangling or looping link, a link to a FIFO,
// and files too large to be models, which are refused from their first bytes
// and their size without being read (4 GiB sparse files: no disk, no memory);
// of a compressed model, only what its commands can reach is read.
TEST(CliCheck, WhatCannotBeReadGetsALineAndNothingWaits) {
  fixtures::TempDir dir;
  const auto path = [&](const std::string& name) { return dir.Path(name); };
  fixtures::WriteBytes(path("demo.crp"), fixtures::BuildCrp(fixtures::DemoSpec()));
  ASSERT_EQ(::mkfifo(path("a-fifo.crp").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(path("b-fifo.bin").c_str(), 0644), 0);
  fs::create_symlink("absent.crp", path("c-dangling.crp"));
  fs::create_symlink("d-loop.crp", path("d-loop.crp"));
  fs::create_symlink("a-fifo.crp", path("e-to-fifo.crp"));
  fixtures::WriteBytes(path("f-zeros.crp"), {});
  fs::resize_file(path("f-zeros.crp"), uint64_t{4} << 30);
  // A "Car " header, then nothing: a model's offsets cannot reach past 2 GiB.
  fixtures::WriteBytes(path("g-car.crp"), {0x20, 0x72, 0x61, 0x43});
  fs::resize_file(path("g-car.crp"), uint64_t{4} << 30);
  // A compressed model followed by 4 GiB that its commands can never reach: only
  // what they can reach is read.
  fixtures::WriteBytes(path("h-packed.crp"), fixtures::Compress10FB(fixtures::BuildCrp(fixtures::DemoSpec())));
  fs::resize_file(path("h-packed.crp"), uint64_t{4} << 30);

  const CliResult r = RunCli({"check", dir.Dir().string(), path("b-fifo.bin")}, 60);
  EXPECT_EQ(r.status, 1);
  const std::string header = "Not valid Crp file! (the header: it names neither a \"Car \" nor a \"Trak\" model)";
  const std::vector<std::string> expected = {
      path("a-fifo.crp") + ": REFUSED: cannot open: it is a FIFO (a named pipe), not a file",
      path("c-dangling.crp") + ": REFUSED: cannot open: the link points nowhere",
      path("d-loop.crp") + ": REFUSED: cannot open: its links go round in a loop",
      path("demo.crp") + ": OK",
      path("e-to-fifo.crp") + ": REFUSED: cannot open: it is a FIFO (a named pipe), not a file",
      path("f-zeros.crp") + ": REFUSED: " + header,
      path("g-car.crp") + ": REFUSED: Not valid Crp file! (it has 4 GiB; a model file can have at most 2 GiB, as "
                          "its offsets are signed 32-bit numbers)",
      path("h-packed.crp") + ": OK",
      // Named on the command line, it is checked whatever its name.
      path("b-fifo.bin") + ": REFUSED: cannot open: it is a FIFO (a named pipe), not a file",
  };
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), expected.size() + 1) << r.out;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
  EXPECT_EQ(Untimed(lines.back()).rfind("checked 9 files, ", 0), 0u) << lines.back();
}

// A file name cannot forge a line: line breaks and other control characters
// are quoted as `ls` quotes them, in the text output and in the reasons that
// name the file; --json keeps the exact name, and the exact bytes of a name
// that is not UTF-8 in "pathHex".
TEST(CliCheck, NamesCannotForgeLines) {
  fixtures::TempDir dir;
  const std::vector<uint8_t> demo = fixtures::BuildCrp(fixtures::DemoSpec());
  const std::string forged = "x.crp: OK\nchecked 1 files, 1 bytes, in 0.00 s: 1 OK, 0 refused, 0 failed\ny.crp";
  const struct {
    std::string name;
    std::string shown;  // as the line shows it
  } cases[] = {
      {"a\nb.crp", "'a'$'\\n''b.crp'"},
      {forged, "'x.crp: OK'$'\\n''checked 1 files, 1 bytes, in 0.00 s: 1 OK, 0 refused, 0 failed'$'\\n''y.crp'"},
      {"\x1b[2Jred.crp", "$'\\e''[2Jred.crp'"},
      {"it's.crp", "'it'$'\\'''s.crp'"},
      {"caf\xc3\xa9.crp", "caf\xc3\xa9.crp"},
      {"\xff\xfe.crp", "$'\\xff\\xfe''.crp'"},
      {"csi\xc2\x9b.crp", "'csi'$'\\xc2\\x9b''.crp'"},
  };
  for (const auto& c : cases) fixtures::WriteBytes(dir.Path(c.name), demo);
  const std::string folder = dir.Dir().string() + "/";
  CliResult r = RunCli({"check", "--jobs", "1", dir.Dir().string()});
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), std::size(cases) + 1) << r.out;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    // The whole path is quoted as one, the folder's part plain inside it.
    const std::string shown = c.shown.front() == '\''  ? "'" + folder + c.shown.substr(1)
                              : c.shown.front() == '$' ? "'" + folder + "'" + c.shown
                                                       : folder + c.shown;
    expected.push_back(shown + ": OK");
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> got(lines.begin(), lines.end() - 1);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);

  r = RunCli({"check", "--json", dir.Dir().string()});
  const json j = json::parse(r.out);
  std::vector<std::string> names;
  for (const json& line : j["files"]) {
    if (line.contains("pathHex")) {
      const std::string hex = line["pathHex"];
      std::string bytes;
      for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      names.push_back(bytes);
    } else {
      names.push_back(line["path"]);
    }
  }
  std::vector<std::string> want;
  for (const auto& c : cases) want.push_back(folder + c.name);
  std::sort(names.begin(), names.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
}

// The report puts "the file" for the path only where it stands as the path:
// for a file named "a", the a's of the reason stay.
TEST(CliCheck, TheReportReplacesThePathOnlyWhereItStandsAsThePath) {
  fixtures::TempDir dir;
  const std::string notes = "these are my notes, not a model\n";
  fixtures::WriteBytes(dir.Path("a"), std::vector<uint8_t>(notes.begin(), notes.end()));
  const fs::path before = fs::current_path();
  fs::current_path(dir.Dir());
  const CliResult r = RunCli({"check", "--report", "report.json", "a"});
  fs::current_path(before);
  EXPECT_EQ(r.status, 1);
  const json j = json::parse(fixtures::ReadBytes(dir.Path("report.json")));
  EXPECT_EQ(j["files"][0]["checks"]["open"]["reason"],
            "Not valid Crp file! (the header: it names neither a \"Car \" nor a \"Trak\" model)");
}
