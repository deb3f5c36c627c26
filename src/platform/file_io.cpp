#include "platform/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/errors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

file_io_testing::WriteFault& Fault() {
  static file_io_testing::WriteFault fault;
  return fault;
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw IoError(what + " " + path + ": " + std::strerror(err));
}

}  // namespace

void file_io_testing::SetWriteFault(WriteFault fault) { Fault() = std::move(fault); }

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw IoError("cannot open " + path + ": it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot open", path, errno ? errno : ENOENT);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) Fail("cannot read", path, errno ? errno : EIO);
  in.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) Fail("cannot read", path, errno ? errno : EIO);
  return bytes;
}

#ifndef _WIN32

CSharedBytes ReadFileBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail("cannot read", path, errno);
  if (S_ISDIR(st.st_mode)) throw IoError("cannot open " + path + ": it is a folder");
  if (!S_ISREG(st.st_mode)) return CSharedBytes::Adopt(ReadWholeFile(path));  // a pipe or device: no size to trust
  CSharedBytes bytes = CSharedBytes::Allocate(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.WritableData() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read", path, errno);
    if (n == 0) break;  // the file shrank while it was read
    got += static_cast<size_t>(n);
  }
  bytes.Truncate(got);
  return bytes;
}

namespace {

constexpr size_t kWriteBuffer = size_t{1} << 20;

int Injected(file_io_testing::Step step, uint64_t written) { return Fault() ? Fault()(step, written) : 0; }

}  // namespace

CAtomicFile::CAtomicFile(const std::string& path) : path_(path) {
  // Write through a symbolic link to the file it names, as editors do.
  std::error_code ec;
  fs::path target = fs::path(path);
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::canonical(target, ec);
    if (!ec) target = resolved;
  }
  target_ = target.string();
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");

  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) throw IoError("Cannot save " + path + ": it is not an ordinary file");
    mode_ = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
  }

  tmp_ = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  if (const int e = Injected(file_io_testing::Step::Create, 0)) Fail("Cannot save", path, e);
  fd_ = ::mkstemp(tmp_.data());
  if (fd_ < 0) Fail("Cannot save", path, errno);
  buf_.reset(new uint8_t[kWriteBuffer]);
}

CAtomicFile::~CAtomicFile() { Discard(); }

void CAtomicFile::Discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(tmp_.c_str());
  fd_ = -1;
}

void CAtomicFile::WriteOut(const uint8_t* data, size_t n) {
  if (fd_ < 0) throw IoError("Cannot save " + path_ + ": the file was already closed");
  while (n > 0) {
    if (const int e = Injected(file_io_testing::Step::Write, flushed_)) {
      Discard();
      Fail("Cannot save", path_, e);
    }
    // Small steps while a fault is injected, so that it can strike part way.
    const size_t step = std::min(n, Fault() ? size_t{4096} : size_t{1} << 30);
    const ssize_t w = ::write(fd_, data, step);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      const int e = errno;
      Discard();
      Fail("Cannot save", path_, e);
    }
    data += w;
    n -= static_cast<size_t>(w);
    flushed_ += static_cast<uint64_t>(w);
  }
}

void CAtomicFile::Flush() {
  if (used_ == 0) return;
  WriteOut(buf_.get(), used_);
  used_ = 0;
}

void CAtomicFile::Write(std::span<const uint8_t> bytes) {
  size_ += bytes.size();
  if (bytes.size() >= kWriteBuffer - used_) {
    Flush();
    // A large piece goes straight from where it lies.
    if (bytes.size() >= kWriteBuffer) return WriteOut(bytes.data(), bytes.size());
  }
  std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void CAtomicFile::WriteZeros(uint64_t n) {
  static const uint8_t zeros[4096] = {};
  while (n > 0) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(n, sizeof zeros));
    Write({zeros, step});
    n -= step;
  }
}

void CAtomicFile::Commit() {
  Flush();
  using file_io_testing::Step;
  int err = 0;
  if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) err = errno;
  if (err == 0) err = Injected(Step::Sync, flushed_);
  if (err == 0 && ::fsync(fd_) != 0) err = errno;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) err = Injected(Step::Rename, flushed_);
  if (err == 0 && ::rename(tmp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp_.c_str());
    Fail("Cannot save", path_, err);
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  const fs::path dir = fs::path(target_).has_parent_path() ? fs::path(target_).parent_path() : fs::path(".");
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void AtomicWriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  CAtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

void ClearReadOnlyAttribute(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if ((st.st_mode & S_IWUSR) == 0) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

bool OrdinaryFileExists(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const std::string name = fs::path(path).filename().string();
  return !(name.size() > 1 && name[0] == '.');
}

#else

CSharedBytes ReadFileBytes(const std::string& path) { return CSharedBytes::Adopt(ReadWholeFile(path)); }

CAtomicFile::CAtomicFile(const std::string& path) : path_(path), target_(path), tmp_(path + ".tmp") {
  std::ofstream probe(tmp_, std::ios::binary | std::ios::trunc);
  if (!probe) Fail("Cannot save", path, errno);
  fd_ = 0;
}

CAtomicFile::~CAtomicFile() { Discard(); }

void CAtomicFile::Discard() {
  if (fd_ < 0) return;
  std::error_code ec;
  fs::remove(tmp_, ec);
  fd_ = -1;
}

void CAtomicFile::WriteOut(const uint8_t* data, size_t n) {
  std::ofstream out(tmp_, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
  if (!out) {
    Discard();
    Fail("Cannot save", path_, errno ? errno : EIO);
  }
  flushed_ += n;
}

void CAtomicFile::Flush() {
  if (!buf_ || used_ == 0) return;
  WriteOut(buf_.get(), used_);
  used_ = 0;
}

void CAtomicFile::Write(std::span<const uint8_t> bytes) {
  size_ += bytes.size();
  WriteOut(bytes.data(), bytes.size());
}

void CAtomicFile::WriteZeros(uint64_t n) {
  std::vector<uint8_t> zeros(static_cast<size_t>(n));
  Write(zeros);
}

void CAtomicFile::Commit() {
  fd_ = -1;
  if (!::MoveFileExA(tmp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fs::remove(tmp_);
    throw IoError("Cannot save " + path_);
  }
}

void AtomicWriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  CAtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

void ClearReadOnlyAttribute(const std::string& path) {
  const DWORD attrs = ::GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || attrs == FILE_ATTRIBUTE_NORMAL || attrs == 0) return;
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
}

bool OrdinaryFileExists(const std::string& path) {
  const DWORD attrs = ::GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  return (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

#endif
