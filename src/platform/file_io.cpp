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

void AtomicWriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  // Write through a symbolic link to the file it names, as editors do.
  std::error_code ec;
  fs::path target = fs::path(path);
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::canonical(target, ec);
    if (!ec) target = resolved;
  }
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");

  mode_t mode = 0;
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed) {
    if (!S_ISREG(st.st_mode)) throw IoError("Cannot save " + path + ": it is not an ordinary file");
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  using file_io_testing::Step;
  auto injected = [](Step step, uint64_t written) { return Fault() ? Fault()(step, written) : 0; };

  std::string name = ".";
  name += target.filename().string();
  name += ".XXXXXX";
  std::string tmp = (dir / name).string();
  if (const int e = injected(Step::Create, 0)) Fail("Cannot save", path, e);
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) Fail("Cannot save", path, errno);

  int err = 0;
  uint64_t written = 0;
  while (written < bytes.size() && err == 0) {
    if (const int e = injected(Step::Write, written)) {
      err = e;
      break;
    }
    // Small steps while a fault is injected, so that it can strike part way.
    const size_t step = std::min<uint64_t>(bytes.size() - written, Fault() ? 4096 : (64u << 20));
    const ssize_t n = ::write(fd, bytes.data() + written, step);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
    } else {
      written += static_cast<uint64_t>(n);
    }
  }
  if (err == 0 && ::fchmod(fd, mode) != 0) err = errno;
  if (err == 0) err = injected(Step::Sync, written);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) err = injected(Step::Rename, written);
  if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    Fail("Cannot save", path, err);
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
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

void AtomicWriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) Fail("Cannot save", path, errno);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      fs::remove(tmp);
      Fail("Cannot save", path, errno ? errno : EIO);
    }
  }
  if (!::MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fs::remove(tmp);
    throw IoError("Cannot save " + path);
  }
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
