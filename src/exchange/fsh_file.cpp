#include "exchange/fsh_file.h"

#include <string>
#include <vector>

#include "core/entry.h"
#include "core/errors.h"
#include "core/raw_data.h"
#include "platform/file_io.h"

namespace {

// An entry's Length is stored in 24 signed bits of its record.
constexpr size_t kMaxEntryLength = (size_t{1} << 23) - 1;

CRawData& Blob(const CEntry& Texture) {
  CRawData* blob = Texture.IsDataEntry() ? Texture.DataAs<CRawData>() : nullptr;
  if (!blob) throw BrindleError("The texture entry holds no image data.");
  return *blob;
}

}  // namespace

void ExportFsh(const std::string& Filename, const CEntry& Texture) {
  AtomicWriteFile(Filename, Blob(Texture).GetData());
}

void ImportFsh(const std::string& Filename, CEntry& Texture) {
  CRawData& blob = Blob(Texture);
  std::vector<uint8_t> bytes = ReadWholeFile(Filename);
  if (bytes.empty()) throw DamagedFileError("The FSH file " + Filename + " is empty; a texture needs image data.");
  if (bytes.size() > kMaxEntryLength)
    throw OverflowError("The FSH file " + Filename + " has " + std::to_string(bytes.size()) +
                        " bytes; a texture holds at most " + std::to_string(kMaxEntryLength) + ".");
  Texture.Length = static_cast<int32_t>(bytes.size());
  blob.SetData(std::move(bytes));
}
