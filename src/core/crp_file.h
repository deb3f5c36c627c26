#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/array_data.h"
#include "core/entry.h"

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

  // Lays the document out anew and replaces the file atomically. Everything
  // that cannot be written raises before the disk is touched.
  void WriteFile(const std::string& Filename);
  // The image WriteFile writes. Sets every written entry's Offs and RealOffs.
  std::vector<uint8_t> BuildImage();

  // Entry edits; positions are 1-based. The header counts follow the lists.
  void RemoveObject(int32_t Index);
  void RemoveMisc(int32_t Index);
  int32_t DupObject(int32_t Index);
  int32_t DupMisc(int32_t Index);

  const std::string& LastError() const { return lastError_; }

  // The signature written into every saved file (57 single-byte characters).
  static const std::string& Signature();

 private:
  bool Parse(std::vector<uint8_t> image);
  std::string lastError_;
};
