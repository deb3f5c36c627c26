#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// File access as the editor needs it. Errors raise IoError with the reason.

// The whole file. Raises IoError "cannot open PATH: REASON" (the path as
// given), which reads as the reason of a refusal.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Replaces the file's content with exactly these bytes, atomically: a
// temporary file beside it is written, flushed and renamed over it, keeping the
// old file's permissions. On failure the old file is left as it was and no
// temporary file remains.
void AtomicWriteFile(const std::string& path, std::span<const uint8_t> bytes);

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
