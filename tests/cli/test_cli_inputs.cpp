// Inputs that are not files to read: every command refuses them at once and
// says why in plain words; an OBJ's side files stay in its folder; and no
// refusal of the tool says a clause twice.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "fixtures/compress10fb.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// What no command should take more than a moment for; past it the run is
// killed and the test fails instead of hanging.
constexpr int kGuardSeconds = 60;

// The demo model, a FIFO under several names, and files that are not what
// their names say.
struct Inputs {
  fixtures::TempDir dir;
  std::string demo = dir.Path("demo.crp");
  std::string out = dir.Path("out.crp");

  Inputs() {
    fixtures::WriteBytes(demo, fixtures::BuildCrp(fixtures::DemoSpec()));
    for (const char* name : {"fifo", "fifo.crp", "fifo.arp", "fifo.fsh", "fifo.png", "fifo.dds", "fifo.obj",
                             "fifo.glb", "fifo.gltf", "fifo.ply"})
      EXPECT_EQ(::mkfifo(dir.Path(name).c_str(), 0644), 0);
  }
  std::string Path(const std::string& name) const { return dir.Path(name); }
};

const char* const kFifo = "it is a FIFO (a named pipe), not a file";

// The clauses of a message: its pieces between ": " and brackets, in lower case.
std::vector<std::string> Clauses(const std::string& message) {
  std::vector<std::string> clauses;
  std::string piece;
  const auto end = [&] {
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '.' || piece.back() == '\n')) piece.pop_back();
    if (!piece.empty()) clauses.push_back(piece);
    piece.clear();
  };
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '(' || c == ')' || (c == ':' && i + 1 < message.size() && message[i + 1] == ' ')) {
      end();
      continue;
    }
    if (piece.empty() && c == ' ') continue;
    piece += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  end();
  return clauses;
}

// A clause said twice, or the path named twice: what a message must not do.
std::string Repetition(const std::string& message, const std::string& path) {
  const std::vector<std::string> clauses = Clauses(message);
  for (size_t i = 0; i < clauses.size(); ++i)
    for (size_t k = i + 1; k < clauses.size(); ++k)
      if (clauses[i] == clauses[k]) return "the clause \"" + clauses[i] + "\" twice";
  if (!path.empty()) {
    const size_t first = message.find(path);
    if (first != std::string::npos && message.find(path, first + path.size()) != std::string::npos)
      return "the path twice";
  }
  return "";
}

}  // namespace

TEST(CliInputs, TheSweepFindsRepeatedClauses) {
  EXPECT_NE(Repetition("Not valid Crp file! (the compressed file is damaged: the compressed file is damaged: x)", ""),
            "");
  EXPECT_NE(Repetition("Cannot import /m/a.glb: cannot open /m/a.glb: it is a FIFO", "/m/a.glb"), "");
  EXPECT_EQ(Repetition("Not valid Crp file! (the compressed file is damaged: copy past the expanded size)", ""), "");
}

// A FIFO given where a command reads a file: refused at once with what it is,
// status 1, nothing written. Opening it never waits for a writer, which never
// comes: the other end is never opened.
TEST(CliInputs, AFifoIsRefusedAtOnceByEveryCommandThatReadsOne) {
  Inputs in;
  const struct {
    std::vector<std::string> args;
    std::string fifo;  // the FIFO given
  } cases[] = {
      {{"tree", in.Path("fifo.crp")}, "fifo.crp"},
      {{"dump", in.Path("fifo")}, "fifo"},
      {{"resave", in.Path("fifo.crp"), in.out}, "fifo.crp"},
      {{"expand", in.Path("fifo.crp"), in.out}, "fifo.crp"},
      {{"import-arp", in.demo, "1", "0", in.Path("fifo.arp"), in.out}, "fifo.arp"},
      {{"import-fsh", in.demo, "5", in.Path("fifo.fsh"), in.out}, "fifo.fsh"},
      {{"import-png", in.demo, "5", in.Path("fifo.png"), in.out}, "fifo.png"},
      {{"import-dds", in.demo, "5", in.Path("fifo.dds"), in.out}, "fifo.dds"},
      {{"import-mesh", in.demo, "1", "0", in.Path("fifo.obj"), in.out}, "fifo.obj"},
      {{"import-mesh", in.demo, "1", "0", in.Path("fifo.ply"), in.out}, "fifo.ply"},
      {{"import-mesh", in.demo, "1", "0", in.Path("fifo.glb"), in.out}, "fifo.glb"},
      {{"import-model", in.demo, in.Path("fifo.glb"), in.out}, "fifo.glb"},
      {{"import-model", in.demo, in.Path("fifo.gltf"), in.out}, "fifo.gltf"},
      {{"import-mesh", in.Path("fifo.crp"), "1", "0", in.Path("fifo.obj"), in.out}, "fifo.crp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.fifo);
    const CliResult r = RunCli(c.args, kGuardSeconds);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(kFifo), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(in.Path(c.fifo)), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(in.out));
  }
  // check goes on past it to the files after it and its summary.
  const CliResult r = RunCli({"check", in.Path("fifo"), in.demo}, kGuardSeconds);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, r.out.find("checked")),
            in.Path("fifo") + ": REFUSED: cannot open: " + kFifo + "\n" + in.demo + ": OK\n");
}

// An OBJ reads its material library only from its own folder and only as a
// regular file: a FIFO there, or a library outside the folder (by its path or
// through a link), refuses the model at once, naming it.
TEST(CliInputs, AnObjsMaterialLibraryIsReadOnlyAsAFileInItsFolder) {
  Inputs in;
  fs::create_directory(in.Path("model"));
  const std::string obj = in.Path("model/m.obj");
  CliResult r = RunCli({"export-mesh", in.demo, "1", "0", obj}, kGuardSeconds);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> objBytes = fixtures::ReadBytes(obj);
  const std::string text(objBytes.begin(), objBytes.end());
  ASSERT_NE(text.find("mtllib m.mtl\n"), std::string::npos) << text;
  fs::rename(in.Path("model/m.mtl"), in.Path("outside.mtl"));
  const auto withLibrary = [&](const std::string& library) {
    std::string changed = text;
    changed.replace(changed.find("mtllib m.mtl\n"), 13, "mtllib " + library + "\n");
    fixtures::WriteBytes(obj, std::vector<uint8_t>(changed.begin(), changed.end()));
  };
  ASSERT_EQ(::mkfifo(in.Path("model/pipe.mtl").c_str(), 0644), 0);
  fs::create_symlink("../outside.mtl", in.Path("model/link.mtl"));
  const struct {
    std::string library;
    std::string reason;  // empty: taken
  } cases[] = {
      {"pipe.mtl", std::string("it names pipe.mtl, which cannot be read: ") + kFifo},
      {"../outside.mtl", "it names ../outside.mtl, which cannot be read: it lies outside the model's folder"},
      {"link.mtl", "it names link.mtl, which cannot be read: it lies outside the model's folder"},
      {"absent.mtl", ""},  // not there: the materials are Assimp's default, as before
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    withLibrary(c.library);
    r = RunCli({"import-mesh", in.demo, "1", "0", obj, in.out}, kGuardSeconds);
    if (c.reason.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      fs::remove(in.out);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Cannot import " + obj + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason + ".\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(in.out));
  }
}

// A path that cannot be opened says why in plain words, and only a file that
// is there and is no model is "Not valid Crp file!".
TEST(CliInputs, PathsThatCannotBeOpenedSayWhy) {
  Inputs in;
  fs::create_directory(in.Path("folder.crp"));
  fs::create_symlink("absent.crp", in.Path("dangling.crp"));
  const std::string notes = "these are my notes, not a model\n";
  fixtures::WriteBytes(in.Path("notes.crp"), std::vector<uint8_t>(notes.begin(), notes.end()));
  fixtures::WriteBytes(in.Path("secret.crp"), fixtures::BuildCrp(fixtures::DemoSpec()));
  ::chmod(in.Path("secret.crp").c_str(), 0);
  struct Case {
    std::string path;
    std::string message;
  };
  std::vector<Case> cases = {
      {in.Path("absent.crp"), "Cannot open " + in.Path("absent.crp") + ": there is no such file\n"},
      {in.Path("folder.crp"), "Cannot open " + in.Path("folder.crp") + ": it is a folder\n"},
      {in.Path("dangling.crp"), "Cannot open " + in.Path("dangling.crp") + ": the link points nowhere\n"},
      {in.Path("notes.crp"), "Not valid Crp file! (the header: it names neither a \"Car \" nor a \"Trak\" model)\n"},
  };
  if (::geteuid() != 0)
    cases.push_back({in.Path("secret.crp"), "Cannot open " + in.Path("secret.crp") + ": no permission to read it\n"});
  for (const Case& c : cases) {
    for (const char* command : {"tree", "dump"}) {
      SCOPED_TRACE(std::string(command) + " " + c.path);
      const CliResult r = RunCli({command, c.path}, kGuardSeconds);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.message);
      EXPECT_EQ(r.out, "");
    }
  }
}

// Every refusal the tool gives for a table of bad inputs, each command's
// model and side inputs among them: none says a clause twice, or its path.
TEST(CliInputs, NoRefusalSaysAClauseTwice) {
  Inputs in;
  const std::vector<uint8_t> demo = fixtures::BuildCrp(fixtures::DemoSpec());
  std::vector<uint8_t> packed = fixtures::Compress10FB(demo);
  packed.resize(packed.size() / 2);
  fixtures::WriteBytes(in.Path("packed.crp"), packed);
  fixtures::WriteBytes(in.Path("cut.crp"), std::vector<uint8_t>(demo.begin(), demo.begin() + 300));
  for (const char* name : {"junk.arp", "junk.fsh", "junk.png", "junk.dds", "junk.obj", "junk.glb", "junk.gltf",
                           "junk.ply", "junk.crp"})
    fixtures::WriteBytes(in.Path(name), {'j', 'u', 'n', 'k', '\n'});
  fs::create_directory(in.Path("folder.glb"));
  const std::string absent = in.Path("absent.crp");
  std::vector<std::vector<std::string>> runs;
  // Each command's model input: absent, a FIFO, damaged when compressed, cut short, not a model.
  for (const std::string& model : {absent, in.Path("fifo.crp"), in.Path("packed.crp"), in.Path("cut.crp"),
                                   in.Path("junk.crp")}) {
    runs.push_back({"tree", model});
    runs.push_back({"dump", model});
    runs.push_back({"resave", model, in.out});
    runs.push_back({"expand", model, in.out});
    runs.push_back({"textures", model});
    runs.push_back({"export-arp", model, "1", "0", in.Path("o.arp")});
    runs.push_back({"export-model", model, in.Path("o.glb")});
  }
  // Each side input: absent, a FIFO, a folder, junk.
  const struct {
    std::vector<std::string> prefix;
    std::string ext;
    std::vector<std::string> suffix;
  } sides[] = {
      {{"import-arp", in.demo, "1", "0"}, ".arp", {in.out}},   {{"import-fsh", in.demo, "5"}, ".fsh", {in.out}},
      {{"import-png", in.demo, "5"}, ".png", {in.out}},        {{"import-dds", in.demo, "5"}, ".dds", {in.out}},
      {{"import-mesh", in.demo, "1", "0"}, ".obj", {in.out}},  {{"import-mesh", in.demo, "1", "0"}, ".ply", {in.out}},
      {{"import-mesh", in.demo, "1", "0"}, ".glb", {in.out}},  {{"import-model", in.demo}, ".glb", {in.out}},
      {{"import-model", in.demo}, ".gltf", {in.out}},
  };
  for (const auto& s : sides)
    for (const std::string stem : {"absent", "fifo", "folder", "junk"}) {
      if (stem == "folder" && s.ext != ".glb") continue;
      std::vector<std::string> args = s.prefix;
      args.push_back(in.Path(stem + s.ext));
      args.insert(args.end(), s.suffix.begin(), s.suffix.end());
      runs.push_back(args);
    }
  size_t refusals = 0;
  for (const auto& args : runs) {
    const CliResult r = RunCli(args, kGuardSeconds);
    std::string line = args[0];
    for (size_t i = 1; i < args.size(); ++i) line += " " + args[i];
    SCOPED_TRACE(line);
    if (r.status != 1) continue;  // a junk file some reader takes as empty, say
    ++refusals;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i].find('/') == std::string::npos) continue;
      EXPECT_EQ(Repetition(r.err, args[i]), "") << r.err;
    }
  }
  EXPECT_GT(refusals, runs.size() * 3 / 4);
}
