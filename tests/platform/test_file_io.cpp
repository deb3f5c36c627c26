// Saving over a file: what a failure, a crash or a later save leaves in its
// folder, what the new file keeps of the old one, links written through, and
// several files replaced as one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "fixtures/temp_dir.h"
#include "platform/file_io.h"

namespace fs = std::filesystem;
using file_io_testing::Step;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Unnamed: the new file has no name until it is whole (O_TMPFILE). Named: as
// on a file system without that, a hidden temporary file beside the old one.
enum class Mode { Unnamed, Named };
constexpr Mode kModes[] = {Mode::Unnamed, Mode::Named};
const char* ModeName(Mode m) { return m == Mode::Unnamed ? "unnamed new file" : "named temporary file"; }

// Installs a fault hook for the life of the object; in Named mode every save
// is refused an unnamed file, as where the file system has none.
class Faults {
 public:
  explicit Faults(Mode mode, file_io_testing::WriteFault also = {}) {
    file_io_testing::SetWriteFault([mode, also](Step step, uint64_t written) {
      if (step == Step::Unnamed && mode == Mode::Named) return EOPNOTSUPP;
      return also ? also(step, written) : 0;
    });
  }
  ~Faults() { file_io_testing::SetWriteFault(nullptr); }
  Faults(const Faults&) = delete;
  Faults& operator=(const Faults&) = delete;
};

// Names in a folder, hidden ones and links included.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ".OF.brindle-save-PID-XXXXXX", PID this process.
bool IsOurTemporary(const std::string& name, const std::string& of) {
  const std::string prefix = "." + of + ".brindle-save-" + std::to_string(::getpid()) + "-";
  return name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6;
}

// The id of a process that has ended.
pid_t DeadProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) _exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

void SetAge(const std::string& path, int seconds) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

// More than one write buffer, so that a save writes it in several steps.
Bytes Large(uint8_t seed) {
  Bytes b((size_t{3} << 20) + 12345);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + seed);
  return b;
}

std::string Reason(int err) { return std::strerror(err); }

}  // namespace

// While the new file is written, the folder shows nothing new where the file
// system allows unnamed files, so that a save killed at that moment leaves
// nothing; elsewhere it shows the hidden temporary file. Either way only the
// file remains afterwards, with exactly the new bytes.
TEST(AtomicSave, TheNewFileHasNoNameUntilItIsWhole) {
  for (const Mode mode : kModes) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::string(ModeName(mode)) + (existing ? ", over an old file" : ", a new file"));
      fixtures::TempDir dir;
      const std::string path = dir.Path("m.crp");
      if (existing) fixtures::WriteBytes(path, Text("old"));
      std::vector<std::vector<std::string>> seen;
      {
        Faults faults(mode, [&](Step step, uint64_t) {
          if (step == Step::Write) seen.push_back(Names(dir.Dir()));
          return 0;
        });
        AtomicWriteFile(path, Large(7));
      }
      ASSERT_GT(seen.size(), 2u);
      for (const auto& names : seen) {
        std::vector<std::string> others;
        for (const auto& n : names)
          if (n != "m.crp") others.push_back(n);
        if (mode == Mode::Unnamed) {
          EXPECT_TRUE(others.empty()) << others.front();
        } else {
          ASSERT_EQ(others.size(), 1u);
          EXPECT_TRUE(IsOurTemporary(others[0], "m.crp")) << others[0];
        }
        EXPECT_EQ(std::count(names.begin(), names.end(), "m.crp"), existing ? 1 : 0);
      }
      EXPECT_EQ(fixtures::ReadBytes(path), Large(7));
      EXPECT_EQ(Names(dir.Dir()), std::vector<std::string>{"m.crp"});
    }
  }
}

TEST(AtomicSave, FailuresAtEveryStepLeaveTheOldFileAndNothingElse) {
  const struct {
    const char* what;
    Step step;
    uint64_t after;  // bytes written before the fault strikes
    int err;
  } cases[] = {
      {"folder without write permission", Step::Create, 0, EACCES},
      {"disk full at once", Step::Write, 0, ENOSPC},
      {"disk full part way", Step::Write, 1 << 20, ENOSPC},
      {"flush fails", Step::Sync, 0, EIO},
      {"no room for the name", Step::Link, 0, ENOSPC},
      {"rename refused", Step::Rename, 0, EXDEV},
  };
  for (const Mode mode : kModes) {
    for (const bool existing : {true, false}) {
      for (const auto& c : cases) {
        // A named temporary file needs no linking; a new unnamed file is
        // linked in under its own name, with no rename.
        if (c.step == Step::Link && mode == Mode::Named) continue;
        if (c.step == Step::Rename && mode == Mode::Unnamed && !existing) continue;
        SCOPED_TRACE(std::string(c.what) + ", " + ModeName(mode) + (existing ? ", over an old file" : ", a new file"));
        fixtures::TempDir dir;
        const std::string path = dir.Path("m.crp");
        if (existing) fixtures::WriteBytes(path, Text("old"));
        bool struck = false;
        try {
          Faults faults(mode, [&](Step step, uint64_t written) {
            if (step != c.step || written < c.after) return 0;
            struck = true;
            return c.err;
          });
          AtomicWriteFile(path, Large(1));
          ADD_FAILURE() << "the save reported success";
        } catch (const IoError& e) {
          EXPECT_EQ(std::string(e.what()), "Cannot save " + path + ": " + Reason(c.err));
        }
        EXPECT_TRUE(struck);
        if (existing) {
          EXPECT_EQ(fixtures::ReadBytes(path), Text("old"));
          EXPECT_EQ(Names(dir.Dir()), std::vector<std::string>{"m.crp"});
        } else {
          EXPECT_EQ(Names(dir.Dir()), std::vector<std::string>{});
        }
      }
    }
  }
}

// What killed saves left (named temporary files) goes with the next save to
// the same folder, but only what is provably that: our naming with the
// process that made it, that process gone, the lock it held free, this
// user's, and old. Look-alikes of other programs stay, whatever their age.
TEST(AtomicSave, TheNextSaveRemovesWhatAKilledOneLeftAndNothingElse) {
  constexpr int kOld = kStaleSaveSeconds + 5;
  const std::string dead = std::to_string(DeadProcess()), live = std::to_string(::getppid());
  const bool root = ::geteuid() == 0;
  const struct {
    const char* what;
    std::string name;
    int age;
    bool locked;  // a process holds its lock
    bool removed;
    bool otherOwner = false;  // only root can make one
  } cases[] = {
      {"left by a killed save of this file", ".m.crp.brindle-save-" + dead + "-Ab12Cd", kOld, false, true},
      {"left by a killed save of another file there", ".other.crp.brindle-save-" + dead + "-zZ0099", kOld, false,
       true},
      {"just made", ".m.crp.brindle-save-" + dead + "-Fresh1", 0, false, false},
      {"its maker still running", ".m.crp.brindle-save-" + live + "-Live12", kOld, false, false},
      {"its lock held by a process it passed to", ".m.crp.brindle-save-" + dead + "-Held12", kOld, true, false},
      {"another program's look-alike without a maker", ".m.crp.brindle-save-Ab12Cd", kOld, false, false},
      {"another program's temporary file", ".m.crp.Ab12Cd", kOld, false, false},
      {"not hidden", "m.crp.brindle-save-" + dead + "-Ab12Cd", kOld, false, false},
      {"random part too short", ".m.crp.brindle-save-" + dead + "-Ab12C", kOld, false, false},
      {"random part with a dot", ".m.crp.brindle-save-" + dead + "-Ab.2Cd", kOld, false, false},
      {"maker not a number", ".m.crp.brindle-save-12x4-Ab12Cd", kOld, false, false},
      {"another user's", ".u.crp.brindle-save-" + dead + "-Ab12Cd", kOld, false, false, true},
  };
  for (const Mode mode : kModes) {
    SCOPED_TRACE(ModeName(mode));
    fixtures::TempDir dir;
    std::vector<int> locks;
    for (const auto& c : cases) {
      if (c.otherOwner && !root) continue;
      fixtures::WriteBytes(dir.Path(c.name), Text(c.what));
      SetAge(dir.Path(c.name), c.age);
      if (c.otherOwner) {
        ASSERT_EQ(::chown(dir.Path(c.name).c_str(), 4321, 4321), 0);
      }
      if (c.locked) {
        locks.push_back(::open(dir.Path(c.name).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(locks.back(), LOCK_EX | LOCK_NB), 0);
      }
    }
    // Of our naming, but neither a file to remove nor one to follow.
    fs::create_directory(dir.Path(".d.brindle-save-" + dead + "-Ab12Cd"));
    fixtures::WriteBytes(dir.Path("kept"), Text("kept"));
    fs::create_symlink("kept", dir.Path(".l.brindle-save-" + dead + "-Ab12Cd"));
    SetAge(dir.Path("kept"), kOld);
    {
      Faults faults(mode);
      AtomicWriteFile(dir.Path("m.crp"), Text("new"));
    }
    for (const auto& c : cases) {
      if (c.otherOwner && !root) continue;
      EXPECT_EQ(!fs::exists(dir.Path(c.name)), c.removed) << c.what;
    }
    EXPECT_EQ(fixtures::ReadBytes(dir.Path(".m.crp.brindle-save-Ab12Cd")),
              Text("another program's look-alike without a maker"));
    EXPECT_TRUE(fs::is_directory(dir.Path(".d.brindle-save-" + dead + "-Ab12Cd")));
    EXPECT_TRUE(fs::is_symlink(dir.Path(".l.brindle-save-" + dead + "-Ab12Cd")));
    EXPECT_EQ(fixtures::ReadBytes(dir.Path("kept")), Text("kept"));
    EXPECT_EQ(fixtures::ReadBytes(dir.Path("m.crp")), Text("new"));
    for (int fd : locks) ::close(fd);
  }
}

// A save keeps the file's extended attributes (user notes, and the ACLs the
// system keeps as system.posix_acl_*), whichever way the new file is made.
TEST(AtomicSave, ExtendedAttributesAreKept) {
  const std::vector<std::pair<std::string, std::string>> attributes = {
      {"user.note", "important"}, {"user.empty", ""}, {"user.binary", std::string("\0\x01\xff", 3)}};
  for (const Mode mode : kModes) {
    SCOPED_TRACE(ModeName(mode));
    fixtures::TempDir dir;
    const std::string path = dir.Path("m.crp");
    fixtures::WriteBytes(path, Text("old"));
    for (const auto& [name, value] : attributes) {
      if (::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
        GTEST_SKIP() << "the file system has no user attributes here: " << std::strerror(errno);
      }
    }
    {
      Faults faults(mode);
      AtomicWriteFile(path, Text("new"));
    }
    EXPECT_EQ(fixtures::ReadBytes(path), Text("new"));
    for (const auto& [name, value] : attributes) {
      char got[64] = {};
      const ssize_t n = ::getxattr(path.c_str(), name.c_str(), got, sizeof got);
      ASSERT_GE(n, 0) << name << ": " << std::strerror(errno);
      EXPECT_EQ(std::string(got, static_cast<size_t>(n)), value) << name;
    }
  }
}

// A second save to the same folder while the first is writing (its temporary
// file made to look old) leaves the first one's file alone, and both succeed.
TEST(AtomicSave, ASaveWhileAnotherIsWritingLeavesItsFileAlone) {
  fixtures::TempDir dir;
  const std::string first = dir.Path("a.crp"), second = dir.Path("b.crp");
  bool nested = false, checked = false;
  {
    Faults faults(Mode::Named, [&](Step step, uint64_t written) {
      if (step != Step::Write || written == 0 || nested) return 0;
      nested = true;
      std::string tmp;
      for (const auto& n : Names(dir.Dir()))
        if (IsOurTemporary(n, "a.crp")) tmp = dir.Path(n);
      EXPECT_FALSE(tmp.empty());
      SetAge(tmp, kStaleSaveSeconds + 5);
      AtomicWriteFile(second, Text("second"));
      EXPECT_TRUE(fs::exists(tmp));
      checked = true;
      return 0;
    });
    AtomicWriteFile(first, Large(3));
  }
  EXPECT_TRUE(checked);
  EXPECT_EQ(fixtures::ReadBytes(first), Large(3));
  EXPECT_EQ(fixtures::ReadBytes(second), Text("second"));
  EXPECT_EQ(Names(dir.Dir()), (std::vector<std::string>{"a.crp", "b.crp"}));
}

// Root saving another user's file gives it back to that user, with its
// set-user-ID bit and the rest of its mode (changing the owner clears that bit).
TEST(AtomicSave, RootKeepsTheOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const struct {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } cases[] = {{65534, 65534, 04750}, {65534, 0, 02640}, {0, 65534, 0604}};
  for (const Mode mode : kModes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ", " + std::to_string(c.uid) + ":" + std::to_string(c.gid));
      fixtures::TempDir dir;
      const std::string path = dir.Path("m.crp");
      fixtures::WriteBytes(path, Text("old"));
      ASSERT_EQ(::chown(path.c_str(), c.uid, c.gid), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
      {
        Faults faults(mode);
        AtomicWriteFile(path, Text("new"));
      }
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, c.uid);
      EXPECT_EQ(st.st_gid, c.gid);
      EXPECT_EQ(st.st_mode & 07777, c.mode);
      EXPECT_EQ(fixtures::ReadBytes(path), Text("new"));
    }
  }
}

// A link is written through to the file it names, whether or not that file
// exists yet; the link itself stays as it was.
TEST(AtomicSave, WritesThroughLinksEvenToFilesNotThereYet) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to (relative to the folder)
    std::string file;                                        // the file written, relative to the folder
    bool exists;
  } cases[] = {
      {"link to a file", {{"out.crp", "real.crp"}}, "real.crp", true},
      {"link to no file yet", {{"out.crp", "real.crp"}}, "real.crp", false},
      {"link into a subfolder, to no file yet", {{"out.crp", "sub/real.crp"}}, "sub/real.crp", false},
      {"link going up and down", {{"out.crp", "sub/../sub/real.crp"}}, "sub/real.crp", false},
      {"link in a subfolder pointing up",
       {{"out.crp", "sub/up.crp"}, {"sub/up.crp", "../real.crp"}},
       "real.crp",
       false},
      {"chain of links to no file", {{"out.crp", "mid.crp"}, {"mid.crp", "real.crp"}}, "real.crp", false},
      {"absolute link to no file", {{"out.crp", "@/sub/real.crp"}}, "sub/real.crp", false},
  };
  for (const Mode mode : kModes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + ModeName(mode));
      fixtures::TempDir dir;
      fs::create_directory(dir.Path("sub"));
      for (const auto& [name, to] : c.links)
        fs::create_symlink(to[0] == '@' ? dir.Path(to.substr(2)) : to, dir.Path(name));
      if (c.exists) fixtures::WriteBytes(dir.Path(c.file), Text("old"));
      const auto before = Names(dir.Dir());
      const auto beforeSub = Names(dir.Path("sub"));
      {
        Faults faults(mode);
        AtomicWriteFile(dir.Path("out.crp"), Text("new"));
      }
      EXPECT_EQ(fixtures::ReadBytes(dir.Path(c.file)), Text("new"));
      for (const auto& [name, to] : c.links) {
        EXPECT_TRUE(fs::is_symlink(dir.Path(name))) << name;
        EXPECT_EQ(fs::read_symlink(dir.Path(name)).string(), to[0] == '@' ? dir.Path(to.substr(2)) : to);
      }
      // Nothing else appeared: only the file itself, if it was not there.
      auto after = Names(dir.Dir()), afterSub = Names(dir.Path("sub"));
      const std::string file = fs::path(c.file).filename().string();
      auto& grown = c.file.rfind("sub/", 0) == 0 ? afterSub : after;
      if (!c.exists) grown.erase(std::find(grown.begin(), grown.end(), file));
      EXPECT_EQ(after, before);
      EXPECT_EQ(afterSub, beforeSub);
    }
  }
}

TEST(AtomicSave, LinksThatNameNoPlaceForAFileAreRefused) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;
    std::string reason;
  } cases[] = {
      {"link into a folder that does not exist", {{"out.crp", "gone/real.crp"}}, Reason(ENOENT)},
      {"links in a circle", {{"out.crp", "mid.crp"}, {"mid.crp", "out.crp"}}, Reason(ELOOP)},
      {"link to a folder", {{"out.crp", "sub"}}, "it is not an ordinary file"},
      {"link to the folder above", {{"out.crp", ".."}}, "it is not an ordinary file"},
  };
  for (const Mode mode : kModes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + ModeName(mode));
      fixtures::TempDir dir;
      fs::create_directory(dir.Path("sub"));
      for (const auto& [name, to] : c.links) fs::create_symlink(to, dir.Path(name));
      const auto before = Names(dir.Dir());
      try {
        Faults faults(mode);
        AtomicWriteFile(dir.Path("out.crp"), Text("new"));
        ADD_FAILURE() << "the save reported success";
      } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot save " + dir.Path("out.crp") + ": " + c.reason);
      }
      EXPECT_EQ(Names(dir.Dir()), before);
      EXPECT_EQ(Names(dir.Path("sub")), std::vector<std::string>{});
    }
  }
}

// In a folder anyone may write to (like /tmp), a link is followed only when it
// belongs to the one saving or to the folder's owner, as the system does on
// opening: another user's link there could point a save at any file.
TEST(AtomicSave, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may make links that belong to another user";
  constexpr uid_t kOther = 65534;
  const struct {
    const char* what;
    uid_t linkOwner, folderOwner;
    bool followed;
  } cases[] = {
      {"another user's link in root's shared folder", kOther, 0, false},
      {"own link in a shared folder", 0, 0, true},
      {"the folder owner's link", kOther, kOther, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::TempDir dir, elsewhere;
    const std::string shared = dir.Path("shared"), target = elsewhere.Path("precious.crp");
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    fixtures::WriteBytes(target, Text("old"));
    const std::string link = shared + "/out.crp";
    fs::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    if (c.followed) {
      AtomicWriteFile(link, Text("new"));
      EXPECT_EQ(fixtures::ReadBytes(target), Text("new"));
    } else {
      try {
        AtomicWriteFile(link, Text("new"));
        ADD_FAILURE() << "the save reported success";
      } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot save " + link + ": it is a link that another user made in a shared folder");
      }
      EXPECT_EQ(fixtures::ReadBytes(target), Text("old"));
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Names(shared), std::vector<std::string>{"out.crp"});
  }
}

// A file and its companion (an OBJ and its .mtl) are replaced as one: a failure
// before the first rename changes neither. The companion is renamed first, so
// that a failure between the renames leaves the main file old.
TEST(AtomicSaveSet, AllFilesOrNone) {
  const struct {
    const char* what;
    Step step;
    int nth;  // the fault strikes the nth time the step comes (1-based)
    int err;
    bool companionNew;
  } cases[] = {
      {"the companion's disk full", Step::Write, 2, ENOSPC, false},
      {"the companion's flush fails", Step::Sync, 2, EIO, false},
      {"the companion gets no name", Step::Link, 2, ENOSPC, false},
      {"the first rename refused", Step::Rename, 1, EIO, false},
      {"the second rename refused", Step::Rename, 2, EIO, true},
  };
  for (const Mode mode : kModes) {
    for (const auto& c : cases) {
      if (c.step == Step::Link && mode == Mode::Named) continue;
      SCOPED_TRACE(std::string(c.what) + ", " + ModeName(mode));
      fixtures::TempDir dir;
      const std::string obj = dir.Path("m.obj"), mtl = dir.Path("m.mtl");
      fixtures::WriteBytes(obj, Text("old obj"));
      fixtures::WriteBytes(mtl, Text("old mtl"));
      const Bytes newObj = Large(1), newMtl = Text("new mtl");
      const FileBytes files[] = {{obj, newObj}, {mtl, newMtl}};
      int seen = 0;
      uint64_t last = 1;
      try {
        Faults faults(mode, [&](Step step, uint64_t written) {
          if (step != c.step) return 0;
          // Write comes once per buffer; a new file starts again at 0.
          if (step != Step::Write || written < last) ++seen;
          last = written;
          return seen == c.nth ? c.err : 0;
        });
        AtomicWriteFiles(files);
        ADD_FAILURE() << "the save reported success";
      } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find(Reason(c.err)), std::string::npos) << e.what();
      }
      EXPECT_EQ(fixtures::ReadBytes(obj), Text("old obj"));
      EXPECT_EQ(fixtures::ReadBytes(mtl), c.companionNew ? newMtl : Text("old mtl"));
      EXPECT_EQ(Names(dir.Dir()), (std::vector<std::string>{"m.mtl", "m.obj"}));
    }
  }
}

TEST(AtomicSaveSet, WritesEveryFileOrRefusesBeforeAnyChange) {
  for (const Mode mode : kModes) {
    SCOPED_TRACE(ModeName(mode));
    Faults faults(mode);
    fixtures::TempDir dir;
    const std::string obj = dir.Path("m.obj"), mtl = dir.Path("m.mtl");
    const Bytes a = Text("new obj"), b = Text("new mtl");
    const FileBytes files[] = {{obj, a}, {mtl, b}};

    // The companion's place is taken by a folder: nothing is written.
    fs::create_directory(mtl);
    EXPECT_THROW(AtomicWriteFiles(files), IoError);
    EXPECT_EQ(Names(dir.Dir()), std::vector<std::string>{"m.mtl"});

    // Both new, then both replaced.
    fs::remove(mtl);
    AtomicWriteFiles(files);
    EXPECT_EQ(fixtures::ReadBytes(obj), a);
    EXPECT_EQ(fixtures::ReadBytes(mtl), b);
    const Bytes c = Text("newer obj"), d = Text("newer mtl");
    const FileBytes again[] = {{obj, c}, {mtl, d}};
    AtomicWriteFiles(again);
    EXPECT_EQ(fixtures::ReadBytes(obj), c);
    EXPECT_EQ(fixtures::ReadBytes(mtl), d);
    EXPECT_EQ(Names(dir.Dir()), (std::vector<std::string>{"m.mtl", "m.obj"}));
  }
}

// The atomic replace makes a new file: other hard links to the old one keep
// the old content (the man pages say so).
TEST(AtomicSave, OtherHardLinksKeepTheOldContent) {
  fixtures::TempDir dir;
  fixtures::WriteBytes(dir.Path("m.crp"), Text("old"));
  fs::create_hard_link(dir.Path("m.crp"), dir.Path("other.crp"));
  AtomicWriteFile(dir.Path("m.crp"), Text("new"));
  EXPECT_EQ(fixtures::ReadBytes(dir.Path("m.crp")), Text("new"));
  EXPECT_EQ(fixtures::ReadBytes(dir.Path("other.crp")), Text("old"));
}
