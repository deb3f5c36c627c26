#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/payload.h"
#include "core/raw_data.h"

// A material (misc entry "mt"): 312 bytes, of which the editor understands the name and TPGIndex.
class CMaterial : public CPayload {
 public:
  std::shared_ptr<CRawData> UnkSet1 = std::make_shared<CRawData>();  // 16 bytes
  std::string Name;                                                   // single-byte text, at most 15 once written
  std::shared_ptr<CRawData> UnkSet2 = std::make_shared<CRawData>();  // 8 bytes
  int32_t TPGIndex = 0;
  std::shared_ptr<CRawData> UnkSet3 = std::make_shared<CRawData>();  // 268 bytes

  static constexpr size_t kNameField = 16;
  static constexpr size_t kMaxName = 15;

  std::shared_ptr<CMaterial> GetCopy() const;
  std::shared_ptr<CPayload> GetPayloadCopy() const override { return GetCopy(); }
  void ReadData(class CByteStream& file);
  // Shortens Name to 15 characters first (the record keeps the shortened name).
  void WriteData(class CByteStream& file) override;
  uint64_t WrittenSize() const override;
};

// A render method (misc entry "RMth"). The editor keeps it as a byte blob whose
// text, up to the first NUL, is its name; the payload factory never creates
// this class, it is here for code that wants the name.
class CRMethod : public CRawData {
 public:
  std::string Name() const { return ToString(); }
};
