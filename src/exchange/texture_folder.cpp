/*
 * Moves texture pictures between a document and a folder whose file names carry the misc position
 * and the image key. Export encodes all pictures in memory before it makes the folder, so a
 * picture that fails to encode leaves nothing on disk. Import has two steps: planning reads and
 * checks the files and builds new texture blobs without touching the document, and applying then
 * puts those blobs in. A plan refers to entries by misc position, so the list must not be
 * reordered between the two steps.
 */
#include "exchange/texture_folder.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "core/raw_data.h"
#include "platform/file_io.h"
#include "texture/dds.h"
#include "texture/png.h"

namespace fs = std::filesystem;

namespace {

using texture::FshFile;

// Runs work(0 … count − 1) on every core; the first error is raised once all have stopped.
void OnAllCores(size_t count, const std::function<void(size_t)>& work) {
  // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1. With 3
  // items on 8 cores, 3 threads run.
  const size_t threads = std::min<size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  auto run = [&] {
    // The atomic counter hands each index to one thread. After a failure no new item is started,
    // but items already running finish, so some indexes may never be worked on.
    for (size_t i; !failed && (i = next++) < count;) {
      try {
        work(i);
      } catch (...) {
        // The exchange lets just one thread store its exception, so `error` needs no lock; it is
        // read after the joins.
        if (!failed.exchange(true)) error = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(run);
  // The calling thread takes a share too, which is why the pool starts one thread fewer.
  run();
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
}

// The entry's data is not checked here: pass an entry that TextureEntryAt returned.
std::span<const uint8_t> Blob(const CEntry& entry) { return entry.DataAs<CRawData>()->GetData(); }

// "<MISC>-<IMAGE>.png" or ".dds" (either case): the misc position, the image key and whether it is DDS.
struct FileName {
  int32_t misc = 0;
  std::string image;
  bool dds = false;
};
std::optional<FileName> ParseFileName(const std::string& name) {
  const size_t dot = name.rfind('.');
  const size_t dash = name.find('-');
  // The first dash and the last dot bound the image key, so "12-a-b.PNG" gives misc 12 and image
  // "a-b". The dash at index 9 at most means nine digits, which fit an int32_t; an empty key such
  // as "12-.png" is refused.
  if (dot == std::string::npos || dash == std::string::npos || dash == 0 || dash > 9 || dash + 1 >= dot)
    return std::nullopt;
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext != "png" && ext != "dds") return std::nullopt;
  FileName f;
  for (size_t i = 0; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    f.misc = f.misc * 10 + (name[i] - '0');
  }
  f.image = name.substr(dash + 1, dot - dash - 1);
  f.dds = ext == "dds";
  return f;
}

// Why a path cannot be read as a regular file, in plain words; empty when it can.
std::string NotARegularFile(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the link itself and status at what it leads to; both are needed to
  // word a link to a folder differently from a folder.
  const fs::file_status link = fs::symlink_status(path, ec);
  if (ec) return ec.message();
  const fs::file_status target = fs::status(path, ec);
  if (ec) {
    if (ec == std::errc::too_many_symbolic_link_levels) return "it is a link that loops";
    if (fs::is_symlink(link) && ec == std::errc::no_such_file_or_directory) return "it is a link that points nowhere";
    return ec.message();
  }
  const char* kind = nullptr;
  switch (target.type()) {
    case fs::file_type::regular: return {};
    case fs::file_type::directory: kind = "a folder"; break;
    case fs::file_type::fifo: kind = "a FIFO"; break;
    case fs::file_type::socket: kind = "a socket"; break;
    case fs::file_type::block:
    case fs::file_type::character: kind = "a device"; break;
    default: kind = "something other than a regular file"; break;
  }
  return std::string(fs::is_symlink(link) ? "it is a link to " : "it is ") + kind;
}

}  // namespace

// Null covers a position out of range, an entry of another type and data that is not raw. Export
// passes over such an entry, while import refuses a file that names one.
const CEntry* TextureEntryAt(const CCRPFile& doc, int32_t misc) {
  if (misc < 1 || misc > doc.Misc.Count()) return nullptr;
  const CEntry* entry = doc.Misc.Item(misc).get();
  return entry->Id == ids::kTexture && entry->DataAs<CRawData>() ? entry : nullptr;
}

// ParseFileName takes these names apart again on import, so the two must change together.
std::string TextureFileName(int32_t misc, const FshFile& file, size_t image, bool dds) {
  return std::to_string(misc) + "-" + texture::ImageKey(file, image) + (dds ? ".dds" : ".png");
}

TextureFolderExport ExportTextureFolder(const CCRPFile& doc, const std::string& dir, bool ddsForBlocks) {
  TextureFolderExport result;
  // Images of one misc entry share a single parsed file; it is const because several threads read
  // it at once.
  struct Job {
    std::shared_ptr<const FshFile> file;
    size_t image;
    bool dds;
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Job> jobs;
  for (int32_t m = 1; m <= doc.Misc.Count(); ++m) {
    const CEntry* entry = TextureEntryAt(doc, m);
    if (!entry) continue;
    std::shared_ptr<const FshFile> f;
    try {
      f = std::make_shared<const FshFile>(texture::ParseFsh(Blob(*entry)));
    } catch (const BrindleError& e) {
      result.skipped.push_back("misc entry " + std::to_string(m) + " skipped: " + e.what());
      continue;
    }
    for (size_t i = 0; i < f->images.size(); ++i) {
      const texture::FshImage& img = f->images[i];
      if (!img.HasPicture()) continue;
      if (!img.showable) {
        result.skipped.push_back("misc entry " + std::to_string(m) + ", image \"" + texture::ImageNameText(img) +
                                 "\" skipped: " + img.problem);
        continue;
      }
      const bool dds = ddsForBlocks && texture::IsBlockKind(*img.kind);
      jobs.push_back({f, i, dds, TextureFileName(m, *f, i, dds), {}});
    }
  }
  // Each call writes to its own job and the list no longer grows, so the threads need no lock.
  OnAllCores(jobs.size(), [&](size_t j) {
    Job& job = jobs[j];
    job.bytes = job.dds ? texture::ImageAsDds(*job.file, job.image)
                        : texture::EncodePng(texture::DecodeImage(*job.file, job.image, 0));
  });
  std::error_code ec;
  // The error code is ignored because what counts is whether the folder exists afterwards.
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) throw IoError("Cannot make the folder " + dir);
  // If a write fails here, files already written stay in the folder.
  OnAllCores(jobs.size(), [&](size_t j) { AtomicWriteFile((fs::path(dir) / jobs[j].name).string(), jobs[j].bytes); });
  result.written = jobs.size();
  return result;
}

std::string TextureFolderExport::Summary(const std::string& dir) const {
  return std::to_string(written) + (written == 1 ? " picture → " : " pictures → ") + dir + "/";
}

std::string TextureFolderImport::Summary() const {
  const size_t changed = files - unchanged;
  return std::to_string(files) + (files == 1 ? " file: " : " files: ") + std::to_string(changed) +
         (changed == 1 ? " image changed, " : " images changed, ") + std::to_string(unchanged) + " unchanged.";
}

TextureFolderImport PlanTextureFolderImport(const CCRPFile& doc, const std::string& dir,
                                            const texture::ReplaceOptions& options) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw IoError("Cannot read the folder " + dir + ": it is not a folder.");
  std::vector<fs::path> paths;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // A picture's name on something that cannot be read as a file is never passed over in silence.
    if (!ParseFileName(it->path().filename().string())) continue;
    if (const std::string why = NotARegularFile(it->path()); !why.empty())
      throw BrindleError(it->path().filename().string() + ": cannot be read as a picture: " + why + ".");
    paths.push_back(it->path());
  }
  if (ec) throw IoError("Cannot read the folder " + dir + ": " + ec.message());
  // Directory order is unspecified; sorting makes the file named in an error the same on each run.
  std::sort(paths.begin(), paths.end());

  struct Wanted {
    size_t image;
    fs::path path;
    bool dds;
  };
  // The map parses each texture once and orders the report by misc number, where sorted paths
  // would put "10-…" before "2-…".
  std::map<int32_t, std::pair<FshFile, std::vector<Wanted>>> textures;
  for (const fs::path& path : paths) {
    const std::string name = path.filename().string();
    const auto parsed = ParseFileName(name);
    if (!parsed) continue;
    const CEntry* entry = TextureEntryAt(doc, parsed->misc);
    if (!entry) throw BrindleError(name + ": misc entry " + std::to_string(parsed->misc) + " is not a texture.");
    auto it = textures.find(parsed->misc);
    if (it == textures.end()) {
      try {
        it = textures.emplace(parsed->misc, std::make_pair(texture::ParseFsh(Blob(*entry)), std::vector<Wanted>{})).first;
      } catch (const BrindleError& e) {
        throw BrindleError(name + ": texture " + std::to_string(parsed->misc) + " cannot be read: " + e.what());
      }
    }
    const FshFile& f = it->second.first;
    const auto image = texture::FindImage(f, parsed->image);
    if (!image)
      throw BrindleError(name + ": texture " + std::to_string(parsed->misc) + " has no image " + parsed->image + ".");
    // "3-body.png" beside "3-body.dds" is refused, since one would overwrite the other.
    for (const Wanted& w : it->second.second)
      if (w.image == *image)
        throw BrindleError(name + " and " + w.path.filename().string() + " are both for image \"" +
                           texture::ImageNameText(f.images[*image]) + "\" of texture " +
                           std::to_string(parsed->misc) + ".");
    it->second.second.push_back({*image, path, parsed->dds});
  }

  TextureFolderImport plan;
  for (auto& [misc, texture] : textures) {
    std::vector<Wanted>& wanted = texture.second;
    std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.image < b.image; });
    const std::span<const uint8_t> original = Blob(*TextureEntryAt(doc, misc));
    std::vector<uint8_t> blob;
    for (const Wanted& w : wanted) {
      // Replacements build on each other. With files for images 0 and 2, image 0 is replaced in
      // the document's bytes and image 2 in the resulting blob, so both end up in one change. An
      // empty blob means nothing has changed yet.
      const std::span<const uint8_t> now = blob.empty() ? original : std::span<const uint8_t>(blob);
      texture::ImageChange change = w.dds ? texture::ReplaceImageFromDdsFile(now, w.image, w.path.string(), options)
                                          : texture::ReplaceImageFromPngFile(now, w.image, w.path.string(), options);
      ++plan.files;
      plan.lines.push_back(w.path.filename().string() + ": " + change.report.Text());
      if (change.report.unchanged) {
        ++plan.unchanged;
        continue;
      }
      blob = std::move(change.blob);
    }
    // A texture whose files were all unchanged gets no entry, so applying the plan leaves it
    // alone.
    if (!blob.empty()) plan.changes.push_back({misc, std::move(blob)});
  }
  return plan;
}

// Positions and data types are not checked again, so `doc` must be the document the plan was made
// from.
void ApplyTextureFolderImport(CCRPFile& doc, TextureFolderImport& plan) {
  for (TextureFolderImport::Change& c : plan.changes) {
    CEntry& entry = *doc.Misc.Item(c.misc);
    // The length is taken before the blob is moved away on the next line.
    entry.Length = static_cast<int32_t>(c.blob.size());
    entry.DataAs<CRawData>()->SetData(std::move(c.blob));
  }
  // The blobs have been moved out, so clearing makes a second call do nothing; the counts and
  // lines stay for the report.
  plan.changes.clear();
}
