#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "platform/shared_bytes.h"

// File access as the editor needs it. Errors raise IoError with the reason.

// A path that cannot be read as a file: what() is "cannot open PATH: REASON"
// (the path as given), REASON in plain words ("there is no such file", "it is
// a folder", "it is a FIFO (a named pipe), not a file", "no permission to read
// it", "the link points nowhere"), which reads as the reason of a refusal.
class FileOpenError : public IoError {
 public:
  FileOpenError(const std::string& path, const std::string& reason) : FileOpenError("cannot open ", path, reason) {}
  // The reason alone, without the path.
  const std::string& Reason() const { return reason_; }

 protected:
  FileOpenError(const char* verb, const std::string& path, const std::string& reason)
      : IoError(verb + path + ": " + reason), reason_(reason) {}

 private:
  std::string reason_;
};

// A file larger than its reader takes, refused before the bytes past its
// header are read: "cannot read PATH: it has 3 GiB; a model file can have at
// most 2 GiB".
class FileTooLargeError : public FileOpenError {
 public:
  FileTooLargeError(const std::string& path, const std::string& reason) : FileOpenError("cannot read ", path, reason) {}
};

// The most bytes a file may have unless its reader says otherwise: a model's
// offsets are signed 32-bit, so nothing this program reads can use more.
inline constexpr uint64_t kMaxInputBytes = uint64_t{1} << 31;

// A byte count as a limit is named in messages: "2 GiB", "256 MiB", "1,000 bytes".
std::string ByteCountText(uint64_t bytes);

// A file opened for reading, only when it is a regular file of at most
// `maxBytes` bytes. The path is opened without waiting (a FIFO or a device
// cannot hold the program up) and what it is comes from the open descriptor,
// so that nothing can be swapped in between the look and the read. A file
// beyond the limit is refused before a byte is read, naming the limit and
// `what` it is ("a model file"). Raises FileOpenError (FileTooLargeError).
class CInputFile {
 public:
  CInputFile(const std::string& path, uint64_t maxBytes = kMaxInputBytes, std::string_view what = "a file");
  ~CInputFile();
  CInputFile(const CInputFile&) = delete;
  CInputFile& operator=(const CInputFile&) = delete;

  // The size the open file has.
  uint64_t Size() const { return size_; }
  // Reads on from where the last read ended, at most n bytes: fewer only where
  // the file ends (or shrank since it was opened). Raises IoError.
  size_t Read(uint8_t* out, size_t n);
  // Up to n bytes on from where the last read ended, into a block of their own.
  CSharedBytes ReadShared(uint64_t n);

 private:
  std::string path_;
  int fd_ = -1;
  void* stream_ = nullptr;  // where there are no descriptors
  uint64_t size_ = 0;
};

// The whole file, read through CInputFile with its limit: a regular file of
// at most `maxBytes` bytes.
std::vector<uint8_t> ReadWholeFile(const std::string& path, uint64_t maxBytes = kMaxInputBytes,
                                   std::string_view what = "a file");
// The same into a block that payloads can share.
CSharedBytes ReadFileBytes(const std::string& path, uint64_t maxBytes = kMaxInputBytes,
                           std::string_view what = "a file");

// Replaces the file's content with exactly these bytes, atomically: on failure
// the old file is left as it was and nothing new remains in its folder. See
// CAtomicFile for what the new file keeps of the old one.
void AtomicWriteFile(const std::string& path, std::span<const uint8_t> bytes);

// A hidden temporary file that a save left behind (killed where the file
// system has no unnamed files) is removed by a later save to its folder once
// it has gone unchanged this long and no process holds it open for writing.
inline constexpr int kStaleSaveSeconds = 60;

// One file of a set that is replaced as one.
struct FileBytes {
  std::string path;
  std::span<const uint8_t> bytes;
};

// Replaces several files as one (a file and its companions, such as an OBJ
// and its .mtl): every new file is written and flushed to the disk first, and
// only then are they renamed into place, the first file of the list last. A
// failure before the first rename changes none of them. A crash or a failure
// between the renames (the file system refusing a rename, or the power going)
// leaves the files renamed so far new and the others old, each of them whole;
// as the first file goes last, it is new only when all of them are.
void AtomicWriteFiles(std::span<const FileBytes> files);

// The same replacement written piece by piece, for content that is never held
// as one image: the new file is created at once, takes the pieces through a
// buffer, and replaces the old one on Commit. Without a Commit (an error or an
// exception on the way) the new file is removed and the old file stays as it
// was. Every failure raises IoError "Cannot save PATH: REASON".
//
// Where the file system allows, the new file has no name until it is whole
// (Linux O_TMPFILE), so that a process killed while saving leaves nothing
// behind. Elsewhere it is a hidden file beside the old one, and the next save
// to that folder removes such files that a killed save left.
//
// The new file keeps the old one's permission bits and, where the process may
// set them (as root), its owner and group. A symbolic link, even one whose
// file does not exist yet, is written through: the file it names is replaced
// and the link stays. As the system does on opening, a link in a shared
// folder (sticky and writable by all, like /tmp) is followed only when it
// belongs to this user or to the folder's owner. A file with other hard links
// is replaced by a new file, so that the other names keep the old content.
class CAtomicFile {
 public:
  explicit CAtomicFile(const std::string& path);
  ~CAtomicFile();
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;

  void Write(std::span<const uint8_t> bytes);
  void WriteZeros(uint64_t n);
  // Bytes taken so far.
  uint64_t Size() const { return size_; }
  void Commit();

 private:
  friend void AtomicWriteFiles(std::span<const FileBytes> files);
  // The steps of Commit, which a set of files takes one step at a time.
  // Prepare: the bytes, the owner and the permissions on the disk.
  void Prepare();
  // Stage: the new file has a name in the folder (with `direct`, the final
  // name straight away when there is no file to replace).
  void Stage(bool direct);
  // Publish: the new file takes the old one's place.
  void Publish();
  void Finish();
  void Flush();
  void WriteOut(const uint8_t* data, size_t n);
  [[noreturn]] void FailAndDiscard(int err);
  void Discard();

  std::string path_, target_, dir_, tmp_;
  int fd_ = -1;
  bool unnamed_ = false;  // the new file has no name yet (O_TMPFILE)
  bool named_ = false;    // tmp_ names the new file, to be removed on failure
  bool placed_ = false;   // the new file was linked in under the final name
  unsigned mode_ = 0;
  bool keepOwner_ = false;
  unsigned uid_ = 0, gid_ = 0;
  std::unique_ptr<uint8_t[]> buf_;
  size_t used_ = 0;
  uint64_t size_ = 0, flushed_ = 0;
};

// Makes a read-only file writable for its owner (on Windows: a non-empty
// attribute set becomes the archive attribute alone). Nothing else changes;
// failures are ignored, as the file may still be readable.
void ClearReadOnlyAttribute(const std::string& path);

// True when an ordinary file (not a folder, not hidden) exists at the path.
bool OrdinaryFileExists(const std::string& path);

namespace file_io_testing {
// The steps of an atomic replacement at which tests can make it fail.
// Unnamed: creating the file without a name; a fault there makes the save use
// a named temporary file, as on a file system without O_TMPFILE. Link: giving
// the unnamed file a name in the folder.
enum class Step { Create, Unnamed, Write, Sync, Link, Rename };
// Called before each step (before every write of the temporary file, with the
// bytes written so far); a non-zero result is taken as that step's errno.
using WriteFault = std::function<int(Step step, uint64_t written_so_far)>;
void SetWriteFault(WriteFault fault);
}  // namespace file_io_testing
