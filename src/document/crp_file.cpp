#include "document/crp_file.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "core/byte_stream.h"
#include "document/payload_factory.h"
#include "common/errors.h"
#include "platform/expand10fb.h"
#include "platform/file_io.h"

namespace {

constexpr size_t kHeaderSize = 16;

[[noreturn]] void RefuseHeader(const std::string& why) { throw DamagedFileError("the header: " + why); }

// Reads one entry table; a refusal names the entry by its place in the table.
void ReadTable(CByteStream& file, CArrayData<CEntry>& list, int32_t count, const char* place) {
  list.Reserve(static_cast<size_t>(count));
  for (int32_t i = 1; i <= count; ++i) {
    auto e = std::make_shared<CEntry>();
    try {
      e->ReadData(file, PayloadKinds());
    } catch (const EntryReadError& err) {
      throw DamagedFileError(err.Describe(place + std::to_string(i)));
    }
    list.Add(std::move(e));
  }
}

}  // namespace

CSharedBytes ReadModelFile(const std::string& path, uint64_t* fileSize) {
  CInputFile in(path, UINT64_MAX, "a model file");  // the limit follows from the header
  if (fileSize) *fileSize = in.Size();
  uint8_t head[kHeaderSize];
  const size_t got = in.Read(head, sizeof head);
  const std::span<const uint8_t> first(head, got);
  int32_t id = 0;
  if (got >= 4) std::memcpy(&id, head, 4);
  const uint64_t most = kMaxInputBytes;
  uint64_t upTo = got;  // neither kind: the first bytes tell why it is refused
  if (IsCompressedImage(first)) {
    // Bytes past what the commands can take for the size the header declares
    // (at most 16 MiB) are never read.
    const std::optional<CompressedHeader> packed = ReadCompressedHeader(first);
    upTo = packed ? std::min(in.Size(), packed->MostBytes()) : in.Size();
  } else if (id == ids::kCar || id == ids::kTrak) {
    if (in.Size() > most)
      throw FileTooLargeError(path, "it has " + ByteCountText(in.Size()) + "; a model file can have at most " +
                                        ByteCountText(most) + ", as its offsets are signed 32-bit numbers");
    upTo = in.Size();
  }
  CSharedBytes bytes = CSharedBytes::Allocate(static_cast<size_t>(std::max<uint64_t>(upTo, got)));
  std::memcpy(bytes.WritableData(), head, got);
  bytes.Truncate(got + in.Read(bytes.WritableData() + got, bytes.size() - got));
  return bytes;
}

std::string CrpRefusalText(const std::string& reason) {
  // A path that could not be opened is no model that is not valid: the
  // reason alone, as a sentence, says what is wrong ("Cannot open car.crp:
  // there is no such file").
  if (reason.rfind("cannot open ", 0) == 0) return "C" + reason.substr(1);
  return reason.empty() ? kNotValidCrp : std::string(kNotValidCrp) + " (" + reason + ")";
}

template <class Open>
bool CCRPFile::Guarded(Open open) {
  try {
    return open();
  } catch (const std::bad_alloc&) {
    lastError_ = "it needs more memory than there is";
  } catch (const std::exception& e) {
    lastError_ = e.what();
  }
  return false;
}

bool CCRPFile::OpenFile(const std::string& Filename) {
  return Guarded([&] {
    ClearReadOnlyAttribute(Filename);
    CSharedBytes image = ReadModelFile(Filename);
    if (IsCompressedImage(image.Span())) {
      image = Expand(image.Span());
      AtomicWriteFile(Filename, image.Span());
    }
    return Parse(std::move(image));
  });
}

bool CCRPFile::OpenImage(std::vector<uint8_t> image) { return OpenImage(CSharedBytes::Adopt(std::move(image))); }

bool CCRPFile::OpenImage(CSharedBytes image) {
  return Guarded([&] {
    if (IsCompressedImage(image.Span())) image = Expand(image.Span());
    return Parse(std::move(image));
  });
}

CSharedBytes CCRPFile::Expand(std::span<const uint8_t> packed) {
  CSharedBytes image = DecompressShared(packed);
  if (image.size() < kHeaderSize) RefuseHeader("the expanded file ends inside it");
  return image;
}

uint64_t CCRPFile::EntryBudget(uint64_t FileSize) {
  // In a sound file every entry is a 16-byte record of its own, read once. The
  // fixed allowance lets small files share a few records between containers,
  // at a cost below a megabyte; beyond it sharing multiplies what a file
  // makes, up to 2^32 entries from two blocks of 65,536 records.
  return FileSize / 16 + 4096;
}

bool CCRPFile::Parse(CSharedBytes image) {
  if (image.size() < kHeaderSize) RefuseHeader("the file ends inside it");
  const uint64_t size = image.size();
  CByteStream file(std::move(image));
  // Blobs and vector lists refer into the image and cost nothing to share;
  // the typed records copy what they read, and a sound file reads each byte
  // about once, so far more means records that point at the same data again
  // and again.
  file.SetReadBudget(8 * size + (1u << 20));
  file.SetEntryBudget(EntryBudget(size));

  CHeaderEntry header;
  bool offsetFits = true;
  try {
    header.ReadData(file);
  } catch (const OverflowError&) {
    offsetFits = false;  // the kind, read first, is still told apart below
  }
  if (header.Id != ids::kCar && header.Id != ids::kTrak) {
    lastError_ = "the header: it names neither a \"Car \" nor a \"Trak\" model";
    return false;
  }
  if (!offsetFits) RefuseHeader("the table offset is out of range");
  if (header.Offs < static_cast<int32_t>(kHeaderSize)) RefuseHeader("the entry table overlaps it");
  if (header.ObjCount < 0 || header.MiscCount < 0) RefuseHeader("an entry count is negative");
  const uint64_t tableBytes = 16 * (uint64_t(header.ObjCount) + uint64_t(header.MiscCount));
  if (uint64_t(header.Offs) > size || tableBytes > size - uint64_t(header.Offs))
    RefuseHeader("the entry tables lie past the end of the file");

  // The misc records follow the object records directly.
  CArrayData<CEntry> objects, misc;
  file.SeekAbs(header.Offs);
  ReadTable(file, objects, header.ObjCount, "object ");
  ReadTable(file, misc, header.MiscCount, "misc entry ");

  Header = header;
  Objects = std::move(objects);
  Misc = std::move(misc);
  lastError_.clear();
  return true;
}

