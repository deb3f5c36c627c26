/*
 * Copies a texture entry's raw bytes to or from a file without interpreting them; an import
 * finishes its checks before it changes the entry.
 */
#include "exchange/fsh_file.h"

#include <string>
#include <vector>

#include "core/entry.h"
#include "common/errors.h"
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

[[noreturn]] void Refuse(const std::string& why) { throw FshFormatError("Not a valid FSH file! (" + why + ")"); }

}  // namespace

void ExportFsh(const std::string& Filename, const CEntry& Texture) {
  AtomicWriteFile(Filename, Blob(Texture).GetData());
}

void ImportFsh(const std::string& Filename, CEntry& Texture) {
  // Looked up first, so an entry without image data fails before the file is read.
  CRawData& blob = Blob(Texture);
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadWholeFile(Filename);
  } catch (const IoError& e) {
    std::string why = e.what();
    // The reason goes inside brackets mid-sentence, so a leading "F" becomes "f".
    if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] - 'A' + 'a');
    Refuse(why);
  }
  if (bytes.empty()) Refuse("the file is empty; a texture needs image data");
  // 8388607 bytes pass and 8388608 do not, so the cast below loses nothing.
  if (bytes.size() > kMaxEntryLength)
    Refuse("it has " + std::to_string(bytes.size()) + " bytes; a texture holds at most " +
           std::to_string(kMaxEntryLength));
  // Set before the move, which leaves the size of bytes unspecified.
  Texture.Length = static_cast<int32_t>(bytes.size());
  blob.SetData(std::move(bytes));
}
