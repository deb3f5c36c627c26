/*
 * Loads a model from disk or memory into the document and writes it back. OpenFile and OpenImage
 * expand a compressed image, then pass the plain bytes to Parse, which checks the header and the
 * table bounds before it reads entries. Exceptions on the way become false plus lastError_. Parse
 * fills local lists and assigns the members last, which is what keeps the earlier document when an
 * open fails.
 */
#include "core/crp_file.h"

#include <exception>

#include "core/byte_stream.h"
#include "core/errors.h"
#include "platform/expand10fb.h"
#include "platform/file_io.h"

namespace {
constexpr size_t kHeaderSize = 16;
}  // namespace

bool CCRPFile::OpenFile(const std::string& Filename) {
  try {
    ClearReadOnlyAttribute(Filename);
    std::vector<uint8_t> image = ReadWholeFile(Filename);
    if (IsCompressedImage(image)) {
      image = Decompress(image);
      // This test comes before the write, so an expansion that is too short never replaces the
      // file on disk.
      if (image.size() < kHeaderSize) throw DamagedFileError("the expanded image is shorter than a header");
      AtomicWriteFile(Filename, image);
    }
    return Parse(std::move(image));
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return false;
  }
}

bool CCRPFile::OpenImage(std::vector<uint8_t> image) {
  try {
    if (IsCompressedImage(image)) {
      image = Decompress(image);
      if (image.size() < kHeaderSize) throw DamagedFileError("the expanded image is shorter than a header");
    }
    return Parse(std::move(image));
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return false;
  }
}

bool CCRPFile::Parse(std::vector<uint8_t> image) {
  if (image.size() < kHeaderSize) throw DamagedFileError("the file is shorter than its header");
  // The size is taken first because the next line moves the bytes away.
  const uint64_t size = image.size();
  CByteStream file(std::move(image));
  // A sound file reads each byte about once; far more means records that
  // point at the same data again and again.
  file.SetReadBudget(8 * size + (1u << 20));

  CHeaderEntry header;
  header.ReadData(file);
  if (header.Id != ids::kCar && header.Id != ids::kTrak) {
    lastError_ = "the header names neither a \"Car \" nor a \"Trak\" model";
    return false;
  }
  if (header.Offs < static_cast<int32_t>(kHeaderSize)) throw DamagedFileError("the entry table overlaps the header");
  if (header.ObjCount < 0 || header.MiscCount < 0) throw DamagedFileError("the header has a negative count");
  // Records take 16 bytes, so 3 objects and 2 misc entries need 80. The counts are widened before
  // adding, since their sum can exceed 32 bits.
  const uint64_t tableBytes = 16 * (uint64_t(header.ObjCount) + uint64_t(header.MiscCount));
  // Offs is tested first so that the subtraction cannot wrap below zero.
  if (uint64_t(header.Offs) > size || tableBytes > size - uint64_t(header.Offs))
    throw DamagedFileError("the entry tables lie outside the file");

  CArrayData<CEntry> objects, misc;
  objects.Reserve(size_t(header.ObjCount));
  misc.Reserve(size_t(header.MiscCount));
  const CEntry sample;
  file.SeekAbs(header.Offs);
  objects.ReadData(file, sample, header.ObjCount);
  // No seek is needed between the tables: they lie back to back, and CEntry::ReadData returns to
  // the end of its record after visiting the payload or sub-entries.
  misc.ReadData(file, sample, header.MiscCount);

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
