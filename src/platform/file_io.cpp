#include "platform/file_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>

#include "common/errors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
// Temporary files are named ".NAME.brindle-save-XXXXXX", so that a later save
// can tell what a killed one left from what other programs keep there.
constexpr std::string_view kTempTag = ".brindle-save-";
constexpr size_t kTempRandom = 6;
// Room for the tag within the 255 bytes a file name may have.
constexpr size_t kTempNameStem = 200;

int Injected(file_io_testing::Step step, uint64_t written) { return Fault() ? Fault()(step, written) : 0; }

fs::path FolderOf(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

bool IsTemporaryName(std::string_view name) {
  if (name.size() < 1 + kTempTag.size() + kTempRandom || name[0] != '.') return false;
  const std::string_view tail = name.substr(name.size() - kTempRandom);
  return name.substr(name.size() - kTempRandom - kTempTag.size(), kTempTag.size()) == kTempTag &&
         std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The temporary name for a file of this name, with the random part left as
// XXXXXX (mkstemp's pattern).
std::string TemporaryName(const fs::path& dir, const std::string& name) {
  return (dir / ("." + name.substr(0, kTempNameStem) + std::string(kTempTag) + std::string(kTempRandom, 'X'))).string();
}

void FillRandom(std::string& pattern) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  for (size_t i = pattern.size() - kTempRandom; i < pattern.size(); ++i) pattern[i] = kChars[pick(rng)];
}

// Removes what killed saves left in the folder: files of our temporary
// naming that have gone unchanged for a while and that no process holds
// locked. A save holds its temporary file locked from creation to rename, so
// the lock tells a live save from a dead one; the age covers the moment
// between creating the file and locking it, and file systems whose locks other
// machines do not see. Failures are ignored: this is tidying, not the save.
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
  while (const dirent* e = ::readdir(listing))
    if (IsTemporaryName(e->d_name)) stale.emplace_back(e->d_name);
  for (const std::string& name : stale) {
    const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {}, again {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= kStaleSaveSeconds &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        // Still the same file under that name (no other save removed it and
        // made a new one of the same name meanwhile).
        ::fstatat(dfd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_ino == st.st_ino &&
        again.st_dev == st.st_dev)
      ::unlinkat(dfd, name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(listing);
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
