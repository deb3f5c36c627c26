#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/shared_bytes.h"

// File access as the editor needs it. Errors raise IoError with the reason.

// The whole file. Raises IoError "cannot open PATH: REASON" (the path as
// given), which reads as the reason of a refusal.
std::vector<uint8_t> ReadWholeFile(const std::string& path);
// The same into a block that payloads can share.
CSharedBytes ReadFileBytes(const std::string& path);

// Replaces the file's content with exactly these bytes, atomically: a
// temporary file beside it is written, flushed and renamed over it, keeping the
// old file's permissions. On failure the old file is left as it was and no
// temporary file remains.
void AtomicWriteFile(const std::string& path, std::span<const uint8_t> bytes);

// The same replacement written piece by piece, for content that is never held
// as one image: the temporary file is created at once, takes the pieces
// through a buffer, and replaces the file on Commit. Without a Commit (an error
// or an exception on the way) the temporary file is removed and the old file
// stays as it was. Every failure raises IoError "Cannot save PATH: REASON".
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
  void Flush();
  void WriteOut(const uint8_t* data, size_t n);
  void Discard();

  std::string path_, target_, tmp_;
  int fd_ = -1;
  unsigned mode_ = 0;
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
enum class Step { Create, Write, Sync, Rename };
// Called before each step (before every write of the temporary file, with the
// bytes written so far); a non-zero result is taken as that step's errno.
using WriteFault = std::function<int(Step step, uint64_t written_so_far)>;
void SetWriteFault(WriteFault fault);
}  // namespace file_io_testing
