#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/array_data.h"
#include "core/entry.h"
#include "platform/shared_bytes.h"

// The system's text for a file that cannot be opened as a model.
inline constexpr const char* kNotValidCrp = "Not valid Crp file!";

// What the user is told when a file is refused: "Not valid Crp file!",
// followed by the reason in brackets when there is one; but for a path that
// could not be opened (a reason "cannot open PATH: ..."), that reason alone.
std::string CrpRefusalText(const std::string& reason);

// The bytes of a model file, as far as its first bytes say a model can reach:
// a "Car " or "Trak" file whole, refused (FileTooLargeError) beyond 2 GiB as
// its offsets are signed 32-bit; a compressed one as far as its commands can
// reach for the size it declares; of
// anything else only the first 16 bytes, which are enough to refuse it. Only
// a regular file is read (FileOpenError otherwise). `fileSize`: the size the
// file has.
CSharedBytes ReadModelFile(const std::string& path, uint64_t* fileSize = nullptr);

// The document: one CRP model file held entirely in memory.
class CCRPFile {
 public:
  CHeaderEntry Header;
  CArrayData<CEntry> Objects;
  CArrayData<CEntry> Misc;

  // Opens a file: makes a read-only file writable, expands a 10 FB-compressed
  // file and writes the expanded image back over it (atomically, only when the
  // expansion succeeded), then reads the header, both tables and every entry.
  // False for anything that is not a whole, sound "Car " or "Trak" file; the
  // document is then left as it was. LastError() tells why.
  bool OpenFile(const std::string& Filename);
  // The same from bytes in memory; a compressed image is expanded in memory only.
  bool OpenImage(std::vector<uint8_t> image);
  // The same from a shared block; the document's payloads refer into it
  // instead of copying it.
  bool OpenImage(CSharedBytes image);

  // Lays the document out anew and replaces the file atomically, writing it
  // piece by piece in file order from where the payloads hold their bytes.
  // Everything that cannot be laid out raises before the disk is touched; a
  // failed write leaves the old file as it was.
  void WriteFile(const std::string& Filename);
  // The image WriteFile writes. Sets every written entry's Offs and RealOffs.
  std::vector<uint8_t> BuildImage();
  // Whether BuildImage would give `image`, found without building it: the
  // size it would have and where it would first differ (nullopt: nowhere).
  // With `zerosPastEnd`, the image counts as followed by as many zeros as the
  // layout writes past its end (a file saved without its closing zeros).
  struct ImageDifference {
    uint64_t size = 0;
    std::optional<uint64_t> at;
  };
  ImageDifference CompareImage(std::span<const uint8_t> image, bool zerosPastEnd = false);

  // How many entries a file of this many bytes may make while it is read.
  static uint64_t EntryBudget(uint64_t FileSize);

  // Entry edits; positions are 1-based. The header counts follow the lists.
  void RemoveObject(int32_t Index);
  void RemoveMisc(int32_t Index);
  int32_t DupObject(int32_t Index);
  int32_t DupMisc(int32_t Index);

  // Why the last OpenFile or OpenImage refused the file, in words for the
  // user: the entry or the header at fault by its place ("object 3, entry 7",
  // "misc entry 2", "the header") and what is wrong there, or why the file
  // could not be read ("cannot open demo.crp: No such file or directory").
  const std::string& LastError() const { return lastError_; }
  // "Not valid Crp file! (LastError())", or the bare text when there is no reason.
  std::string RefusalText() const { return CrpRefusalText(lastError_); }

  // The signature written into every saved file (57 single-byte characters).
  static const std::string& Signature();

 private:
  template <class Open>
  bool Guarded(Open open);
  bool Parse(CSharedBytes image);
  static CSharedBytes Expand(std::span<const uint8_t> packed);
  // Lays the document out, then writes it in file order into the sink that
  // makeSink(file size) gives.
  template <class MakeSink>
  void Save(MakeSink makeSink);
  std::string lastError_;
};
