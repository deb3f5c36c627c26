// Reading a file from outside: only a regular file is read, whatever else the
// path names is refused at once in plain words, and a file beyond its
// reader's limit is refused before a byte of it is read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "fixtures/temp_dir.h"
#include "platform/file_io.h"

namespace fs = std::filesystem;

namespace {

// Ends the test program (SIGALRM) should a read wait on a FIFO after all,
// instead of leaving the run hanging; no test here times anything.
class HangGuard {
 public:
  HangGuard() { ::alarm(30); }
  ~HangGuard() { ::alarm(0); }
};

// A sparse file of this size: no disk and no time to make.
void MakeSparse(const std::string& path, uint64_t size, const std::string& start = "") {
  fixtures::WriteBytes(path, std::vector<uint8_t>(start.begin(), start.end()));
  fs::resize_file(path, size);
}

}  // namespace

TEST(InputFile, WhatIsNotARegularFileIsRefusedAtOnceSayingWhatItIs) {
  fixtures::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0644), 0);
  fs::create_directory(dir.Path("folder"));
  fs::create_symlink("absent", dir.Path("dangling"));
  fs::create_symlink("loop", dir.Path("loop"));
  fs::create_symlink("fifo", dir.Path("to-fifo"));
  fixtures::WriteBytes(dir.Path("file"), {1, 2, 3});
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = dir.Path("socket");
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  sockPath.copy(addr.sun_path, sockPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.Path("fifo"), "it is a FIFO (a named pipe), not a file"},
      {dir.Path("to-fifo"), "it is a FIFO (a named pipe), not a file"},
      {dir.Path("folder"), "it is a folder"},
      {dir.Path("absent"), "there is no such file"},
      {dir.Path("file/below"), "there is no such file (a folder on its way is a file)"},
      {dir.Path("dangling"), "the link points nowhere"},
      {dir.Path("loop"), "its links go round in a loop"},
      {"/dev/null", "it is a device, not a file"},
      {sockPath, "it is a socket, not a file"},
  };
  HangGuard guard;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      ReadWholeFile(c.path);
      ADD_FAILURE() << "read";
    } catch (const FileOpenError& e) {
      EXPECT_EQ(e.Reason(), c.reason);
      EXPECT_EQ(std::string(e.what()), "cannot open " + c.path + ": " + c.reason);
    }
    EXPECT_THROW(ReadFileBytes(c.path), FileOpenError);
  }
  ::close(sock);
}

TEST(InputFile, NoPermissionSaysSo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may read any file";
  fixtures::TempDir dir;
  fixtures::WriteBytes(dir.Path("secret"), {1});
  fs::permissions(dir.Path("secret"), fs::perms::none);
  try {
    ReadWholeFile(dir.Path("secret"));
    ADD_FAILURE() << "read";
  } catch (const FileOpenError& e) {
    EXPECT_EQ(e.Reason(), "no permission to read it");
  }
}

// A file beyond the reader's limit is refused from its size alone, naming the
// limit; a 5 GiB sparse file would cost 5 GiB of memory to read.
TEST(InputFile, LargerThanTheLimitIsRefusedBeforeReading) {
  fixtures::TempDir dir;
  MakeSparse(dir.Path("huge"), uint64_t{5} << 30);
  const struct {
    uint64_t limit;
    const char* what;
    const char* reason;
  } cases[] = {
      {kMaxInputBytes, "a file", "it has 5 GiB; a file can have at most 2 GiB"},
      {uint64_t{4} << 30, "a glTF file", "it has 5 GiB; a glTF file can have at most 4 GiB"},
      {(uint64_t{5} << 30) - 1, "a picture", "it has 5 GiB; a picture can have at most 5,368,709,119 bytes"},
  };
  for (const auto& c : cases) {
    try {
      ReadFileBytes(dir.Path("huge"), c.limit, c.what);
      ADD_FAILURE() << "read";
    } catch (const FileTooLargeError& e) {
      EXPECT_EQ(e.Reason(), c.reason);
      EXPECT_EQ(std::string(e.what()), "cannot read " + dir.Path("huge") + ": " + c.reason);
    }
  }
  // At the limit it is read, every byte.
  fixtures::WriteBytes(dir.Path("small"), {1, 2, 3, 4});
  EXPECT_EQ(ReadWholeFile(dir.Path("small"), 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(ReadFileBytes(dir.Path("small"), 4).size(), 4u);
  EXPECT_THROW(ReadWholeFile(dir.Path("small"), 3), FileTooLargeError);
}

TEST(InputFile, ReadsOnInPieces) {
  fixtures::TempDir dir;
  fixtures::WriteBytes(dir.Path("f"), {1, 2, 3, 4, 5});
  CInputFile in(dir.Path("f"));
  EXPECT_EQ(in.Size(), 5u);
  uint8_t head[2] = {};
  EXPECT_EQ(in.Read(head, 2), 2u);
  EXPECT_EQ(head[1], 2);
  const CSharedBytes rest = in.ReadShared(100);
  EXPECT_EQ(std::vector<uint8_t>(rest.data(), rest.data() + rest.size()), (std::vector<uint8_t>{3, 4, 5}));
  EXPECT_EQ(in.Read(head, 2), 0u);
}

TEST(InputFile, ByteCountsAsLimitsAreNamed) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {{1, "1 byte"},          {1000, "1,000 bytes"},       {1024, "1 KiB"},
               {256u << 20, "256 MiB"}, {uint64_t{1} << 31, "2 GiB"}, {(uint64_t{1} << 31) + 1, "2,147,483,649 bytes"}};
  for (const auto& c : cases) EXPECT_EQ(ByteCountText(c.bytes), c.text);
}
