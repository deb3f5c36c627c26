#include "document/crp_file.h"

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

std::string CrpRefusalText(const std::string& reason) {
  return reason.empty() ? kNotValidCrp : std::string(kNotValidCrp) + " (" + reason + ")";
}

bool CCRPFile::OpenFile(const std::string& Filename) {
  try {
    ClearReadOnlyAttribute(Filename);
    std::vector<uint8_t> image = ReadWholeFile(Filename);
    if (IsCompressedImage(image)) {
      image = Expand(image);
      AtomicWriteFile(Filename, image);
    }
    return Parse(std::move(image));
  } catch (const std::bad_alloc&) {
    lastError_ = "it needs more memory than there is";
  } catch (const std::exception& e) {
    lastError_ = e.what();
  }
  return false;
}

bool CCRPFile::OpenImage(std::vector<uint8_t> image) {
  try {
    if (IsCompressedImage(image)) image = Expand(image);
    return Parse(std::move(image));
  } catch (const std::bad_alloc&) {
    lastError_ = "it needs more memory than there is";
  } catch (const std::exception& e) {
    lastError_ = e.what();
  }
  return false;
}

std::vector<uint8_t> CCRPFile::Expand(std::span<const uint8_t> packed) {
  std::vector<uint8_t> image = Decompress(packed);
  if (image.size() < kHeaderSize) RefuseHeader("the expanded file ends inside it");
  return image;
}

bool CCRPFile::Parse(std::vector<uint8_t> image) {
  if (image.size() < kHeaderSize) RefuseHeader("the file ends inside it");
  const uint64_t size = image.size();
  CByteStream file(std::move(image));
  // A sound file reads each byte about once; far more means records that
  // point at the same data again and again.
  file.SetReadBudget(8 * size + (1u << 20));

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

void CCRPFile::WriteFile(const std::string& Filename) {
  const std::vector<uint8_t> image = BuildImage();
  AtomicWriteFile(Filename, image);
}
