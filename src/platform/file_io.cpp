#include "platform/file_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "common/errors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

std::string ByteCountText(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  for (int u = 3; u >= 0; --u) {
    const uint64_t unit = uint64_t{1} << (10 * (u + 1));
    if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + kUnits[u];
  }
  std::string digits = std::to_string(bytes), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out + (bytes == 1 ? " byte" : " bytes");
}

namespace {

[[noreturn]] void RefuseTooLarge(const std::string& path, uint64_t size, uint64_t maxBytes, std::string_view what) {
  throw FileTooLargeError(path, "it has " + ByteCountText(size) + "; " + std::string(what) + " can have at most " +
                                    ByteCountText(maxBytes));
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string_view what) {
  CInputFile in(path, maxBytes, what);
  std::vector<uint8_t> bytes(static_cast<size_t>(in.Size()));
  bytes.resize(in.Read(bytes.data(), bytes.size()));
  return bytes;
}

CSharedBytes ReadFileBytes(const std::string& path, uint64_t maxBytes, std::string_view what) {
  CInputFile in(path, maxBytes, what);
  return in.ReadShared(in.Size());
}

CSharedBytes CInputFile::ReadShared(uint64_t n) {
  CSharedBytes bytes = CSharedBytes::Allocate(static_cast<size_t>(std::min(n, size_)));
  bytes.Truncate(Read(bytes.WritableData(), bytes.size()));
  return bytes;
}

#ifndef _WIN32

namespace {

// Why the path could not be opened, in plain words.
std::string OpenFailure(const std::string& path, int err) {
  struct stat st {};
  switch (err) {
    case ENOENT:
      if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return "the link points nowhere";
      return "there is no such file";
    case ENOTDIR:
      return "there is no such file (a folder on its way is a file)";
    case EACCES:
    case EPERM:
      return "no permission to read it";
    case ELOOP:
      return "its links go round in a loop";
    case ENXIO:
      if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "it is a socket, not a file";
      return "it is a device that is not there";
    default: {
      std::string why = std::strerror(err);
      if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
      return why;
    }
  }
}

// What a path that is not a regular file is, in plain words.
std::string NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a FIFO (a named pipe), not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is not a regular file";
}

}  // namespace

CInputFile::CInputFile(const std::string& path, uint64_t maxBytes, std::string_view what) : path_(path) {
  // Without waiting: opening a FIFO waits for a writer, and a device may
  // block; neither is read, but the open must not hang first.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) throw FileOpenError(path, OpenFailure(path, errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int err = errno;
    ::close(fd_);
    throw FileOpenError(path, OpenFailure(path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw FileOpenError(path, NotAFile(st.st_mode));
  }
  size_ = static_cast<uint64_t>(st.st_size);
  if (size_ > maxBytes) {
    ::close(fd_);
    RefuseTooLarge(path, size_, maxBytes, what);
  }
  // A regular file reads the same either way; blocking reads spare a loop
  // round EAGAIN on file systems that would give it.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

CInputFile::~CInputFile() {
  if (fd_ >= 0) ::close(fd_);
}

size_t CInputFile::Read(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd_, out + got, std::min(n - got, size_t{1} << 30));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) Fail("cannot read", path_, errno);
    if (r == 0) break;  // the file ended, or shrank while it was read
    got += static_cast<size_t>(r);
  }
  return got;
}

namespace {

constexpr size_t kWriteBuffer = size_t{1} << 20;
// Temporary files are named ".NAME.brindle-save-PID-XXXXXX", PID the process
// that made it, so that a later save can tell what a killed save left from
// what other programs keep there and from what a live save is writing.
constexpr std::string_view kTempTag = ".brindle-save-";
constexpr size_t kTempRandom = 6;
// Room for the tag within the 255 bytes a file name may have.
constexpr size_t kTempNameStem = 200;

int Injected(file_io_testing::Step step, uint64_t written) { return Fault() ? Fault()(step, written) : 0; }

fs::path FolderOf(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

// The process that made a temporary file of our naming; nullopt for any other name.
std::optional<pid_t> TemporaryMaker(std::string_view name) {
  if (name.size() < 1 + kTempTag.size() + 2 + kTempRandom || name[0] != '.') return std::nullopt;
  const std::string_view tail = name.substr(name.size() - kTempRandom);
  if (!std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  name.remove_suffix(kTempRandom);
  if (name.back() != '-') return std::nullopt;
  name.remove_suffix(1);
  size_t digits = 0;
  while (digits < name.size() && digits < 10 && std::isdigit(static_cast<unsigned char>(name[name.size() - 1 - digits])))
    ++digits;
  if (digits == 0 || name.size() < digits + kTempTag.size() + 1) return std::nullopt;
  const std::string_view number = name.substr(name.size() - digits);
  name.remove_suffix(digits);
  if (name.substr(name.size() - kTempTag.size()) != kTempTag || number[0] == '0') return std::nullopt;
  const long long pid = std::stoll(std::string(number));
  if (pid <= 0 || pid > INT32_MAX) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// The temporary name for a file of this name, with the random part left as
// XXXXXX (mkstemp's pattern).
std::string TemporaryName(const fs::path& dir, const std::string& name) {
  return (dir / ("." + name.substr(0, kTempNameStem) + std::string(kTempTag) + std::to_string(::getpid()) + "-" +
                 std::string(kTempRandom, 'X')))
      .string();
}

void FillRandom(std::string& pattern) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  for (size_t i = pattern.size() - kTempRandom; i < pattern.size(); ++i) pattern[i] = kChars[pick(rng)];
}

// Removes what killed saves left in the folder, and only what is provably
// that: a regular file of our naming, this user's, whose maker (the process
// its name holds) is gone and whose lock is free, unchanged for a while. A
// save holds its temporary file locked from creation to rename, and the
// system frees the lock when the process ends, however it ends; a live maker
// or a held lock is a save at work. The age covers file systems shared with
// other machines, whose processes and locks this one does not see. A file of
// another program that merely looks alike (no maker in its name, another
// owner) stays. Failures are ignored: this is tidying, not the save.
void RemoveStaleTemporaries(const fs::path& dir) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* listing = ::fdopendir(dfd);
  if (!listing) {
    ::close(dfd);
    return;
  }
  const time_t now = ::time(nullptr);
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(listing)) {
    const std::optional<pid_t> maker = TemporaryMaker(e->d_name);
    if (maker && *maker != ::getpid() && ::kill(*maker, 0) != 0 && errno == ESRCH) stale.emplace_back(e->d_name);
  }
  for (const std::string& name : stale) {
    const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {}, again {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        now - st.st_mtime >= kStaleSaveSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        // Still the same file under that name (no other save removed it and
        // made a new one of the same name meanwhile).
        ::fstatat(dfd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_ino == st.st_ino &&
        again.st_dev == st.st_dev)
      ::unlinkat(dfd, name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(listing);
}

// Gives the new file the extended attributes of the old one (its ACLs among
// them, as system.posix_acl_*), where the file system has them. One the
// process may not set (security.*, trusted.* for a user) is left out, as the
// owner is where it may not be kept.
void CopyAttributes(const std::string& from, int to) {
  const ssize_t listed = ::listxattr(from.c_str(), nullptr, 0);
  if (listed <= 0) return;
  std::vector<char> names(static_cast<size_t>(listed));
  const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
  if (got <= 0) return;
  std::vector<char> value;
  for (size_t at = 0; at < static_cast<size_t>(got);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<size_t>(size));
    const ssize_t read = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (read < 0) continue;
    (void)!::fsetxattr(to, name, value.data(), static_cast<size_t>(read), 0);
  }
}

// The file that saving to `path` replaces: symbolic links followed to the end,
// whether or not that file exists yet.
fs::path FollowLinks(const std::string& path) {
  fs::path p(path);
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (::lstat(p.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return p;
    if (hops == 40) Fail("Cannot save", path, ELOOP);
    // The rule the system applies to links in shared folders (its
    // protected_symlinks), which following the link by hand would bypass: in
    // a folder anyone may write to, a link someone else made may point a
    // save at a file of ours.
    struct stat folder {};
    if (::stat(FolderOf(p).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH) &&
        link.st_uid != ::geteuid() && link.st_uid != folder.st_uid)
      throw IoError("Cannot save " + path + ": it is a link that another user made in a shared folder");
    std::error_code ec;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) Fail("Cannot save", path, ec.value());
    p = to.is_absolute() ? to : FolderOf(p) / to;
  }
}

}  // namespace

CAtomicFile::CAtomicFile(const std::string& path) : path_(path) {
  const fs::path target = FollowLinks(path);
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..")
    throw IoError("Cannot save " + path + ": it is not an ordinary file");
  target_ = target.string();
  dir_ = FolderOf(target).string();

  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) throw IoError("Cannot save " + path + ": it is not an ordinary file");
    mode_ = st.st_mode & 07777;
    keepOwner_ = true;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
  }

  buf_.reset(new uint8_t[kWriteBuffer]);
  if (const int e = Injected(file_io_testing::Step::Create, 0)) Fail("Cannot save", path, e);
  RemoveStaleTemporaries(dir_);
  // Unnamed where the file system allows; EOPNOTSUPP, EISDIR (kernels without
  // O_TMPFILE) or EINVAL say it does not, and the named file then tells the
  // real reason of any other failure. Linking it in later goes through
  // /proc/self/fd, which must be there.
  if (Injected(file_io_testing::Step::Unnamed, 0) == 0) {
    fd_ = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::access(("/proc/self/fd/" + std::to_string(fd_)).c_str(), F_OK) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  unnamed_ = fd_ >= 0;
  if (!unnamed_) {
    tmp_ = TemporaryName(dir_, name);
    fd_ = ::mkstemp(tmp_.data());
    if (fd_ < 0) Fail("Cannot save", path, errno);
    named_ = true;
  }
  // Held until the file is renamed into place: a later save tells by it that
  // this temporary file is in use.
  ::flock(fd_, LOCK_EX | LOCK_NB);
}

CAtomicFile::~CAtomicFile() { Discard(); }

void CAtomicFile::Discard() {
  if (named_) ::unlink(tmp_.c_str());
  named_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void CAtomicFile::FailAndDiscard(int err) {
  Discard();
  Fail("Cannot save", path_, err);
}

void CAtomicFile::WriteOut(const uint8_t* data, size_t n) {
  if (fd_ < 0) throw IoError("Cannot save " + path_ + ": the file was already closed");
  while (n > 0) {
    if (const int e = Injected(file_io_testing::Step::Write, flushed_)) FailAndDiscard(e);
    // Small steps while a fault is injected, so that it can strike part way.
    const size_t step = std::min(n, Fault() ? size_t{4096} : size_t{1} << 30);
    const ssize_t w = ::write(fd_, data, step);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) FailAndDiscard(errno);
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

void CAtomicFile::Prepare() {
  Flush();
  using file_io_testing::Step;
  // Owner first: changing it clears the set-user-ID and set-group-ID bits,
  // which the mode then puts back. Where the process may not give the file
  // away (not root), it may still keep the old group if it is one of its own;
  // beyond that the new file is the saver's, as any new file would be.
  struct stat now {};
  if (keepOwner_ && ::fstat(fd_, &now) == 0 && (now.st_uid != uid_ || now.st_gid != gid_))
    if (::fchown(fd_, uid_, gid_) != 0 && now.st_gid != gid_) (void)!::fchown(fd_, static_cast<uid_t>(-1), gid_);
  if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) FailAndDiscard(errno);
  // After the mode: an ACL sets the group bits to its mask, which the old
  // file's mode already shows.
  if (keepOwner_) CopyAttributes(target_, fd_);
  if (const int e = Injected(Step::Sync, flushed_)) FailAndDiscard(e);
  if (::fsync(fd_) != 0) FailAndDiscard(errno);
}

void CAtomicFile::Stage(bool direct) {
  if (!unnamed_) return;
  if (const int e = Injected(file_io_testing::Step::Link, flushed_)) FailAndDiscard(e);
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  // No file to replace: the new one goes straight to its name, which fails
  // with EEXIST if a file appeared there meanwhile.
  if (direct && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    placed_ = true;
    return;
  }
  if (direct && errno != EEXIST) FailAndDiscard(errno);
  // Otherwise a temporary name to rename over the old file: a crash in the
  // moment between the two leaves it, and a later save removes it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp_ = TemporaryName(dir_, fs::path(target_).filename().string());
    FillRandom(tmp_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      named_ = true;
      return;
    }
    if (errno != EEXIST) FailAndDiscard(errno);
  }
  FailAndDiscard(EEXIST);
}

void CAtomicFile::Publish() {
  if (placed_) return;
  if (const int e = Injected(file_io_testing::Step::Rename, flushed_)) FailAndDiscard(e);
  if (::rename(tmp_.c_str(), target_.c_str()) != 0) FailAndDiscard(errno);
  named_ = false;
}

void CAtomicFile::Finish() {
  ::close(fd_);
  fd_ = -1;
  // Make the new name durable; a failure here leaves a complete file either way.
  if (const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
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

CInputFile::CInputFile(const std::string& path, uint64_t maxBytes, std::string_view what) : path_(path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) throw FileOpenError(path, "there is no such file");
  if (fs::is_directory(status)) throw FileOpenError(path, "it is a folder");
  if (!fs::is_regular_file(status)) throw FileOpenError(path, "it is not a regular file");
  size_ = fs::file_size(path, ec);
  if (ec) throw FileOpenError(path, ec.message());
  if (size_ > maxBytes) RefuseTooLarge(path, size_, maxBytes, what);
  auto* in = new std::ifstream(path, std::ios::binary);
  if (!*in) {
    delete in;
    throw FileOpenError(path, "no permission to read it");
  }
  stream_ = in;
}

CInputFile::~CInputFile() { delete static_cast<std::ifstream*>(stream_); }

size_t CInputFile::Read(uint8_t* out, size_t n) {
  auto* in = static_cast<std::ifstream*>(stream_);
  in->read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
  if (in->bad()) Fail("cannot read", path_, EIO);
  return static_cast<size_t>(in->gcount());
}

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

void CAtomicFile::FailAndDiscard(int err) {
  Discard();
  Fail("Cannot save", path_, err);
}

void CAtomicFile::Prepare() { Flush(); }
void CAtomicFile::Stage(bool) {}

void CAtomicFile::Publish() {
  if (!::MoveFileExA(tmp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Discard();
    throw IoError("Cannot save " + path_);
  }
  fd_ = -1;
}

void CAtomicFile::Finish() {}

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

void CAtomicFile::Commit() {
  Prepare();
  Stage(true);
  Publish();
  Finish();
}

void AtomicWriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  CAtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

void AtomicWriteFiles(std::span<const FileBytes> files) {
  std::vector<std::unique_ptr<CAtomicFile>> out;
  for (const FileBytes& f : files) {
    out.push_back(std::make_unique<CAtomicFile>(f.path));
    out.back()->Write(f.bytes);
  }
  for (auto& f : out) f->Prepare();
  // Every new file gets its temporary name before the first rename, as giving
  // it a name can fail too.
  for (auto& f : out) f->Stage(false);
  for (auto f = out.rbegin(); f != out.rend(); ++f) (*f)->Publish();
  for (auto& f : out) f->Finish();
}
