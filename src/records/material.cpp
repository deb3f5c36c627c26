/*
 * Reads and writes a material as consecutive pieces of 16, 16, 8, 4 and 268 bytes, 312 together.
 * Three of them are kept raw, so they can be written back without being understood.
 */
#include "records/material.h"

#include <algorithm>
#include <cstring>

#include "core/byte_stream.h"

std::shared_ptr<CMaterial> CMaterial::GetCopy() const {
  // Built field by field, so a new field has to be added here too.
  auto copy = std::make_shared<CMaterial>();
  copy->UnkSet1 = UnkSet1->GetCopy();
  copy->Name = Name;
  copy->UnkSet2 = UnkSet2->GetCopy();
  copy->TPGIndex = TPGIndex;
  copy->UnkSet3 = UnkSet3->GetCopy();
  return copy;
}

void CMaterial::ReadData(CByteStream& file) {
  file.Require(312);
  UnkSet1->ReadData(file, 16);
  char name[kNameField];
  file.ReadBlock(name, sizeof name);
  // A name that fills all 16 bytes without a NUL is taken whole; WriteData later cuts it to 15.
  Name.assign(name, strnlen(name, sizeof name));
  UnkSet2->ReadData(file, 8);
  TPGIndex = file.ReadInt32();
  UnkSet3->ReadData(file, 268);
}

uint64_t CMaterial::WrittenSize() const {
  return UnkSet1->WrittenSize() + kNameField + UnkSet2->WrittenSize() + 4 + UnkSet3->WrittenSize();
}

void CMaterial::WriteData(CByteStream& file) {
  UnkSet1->WriteData(file);
  if (Name.size() > kMaxName) Name.resize(kMaxName);
  char name[kNameField] = {};
  std::copy(Name.begin(), Name.end(), name);
  file.WriteBlock(name, sizeof name);
  UnkSet2->WriteData(file);
  file.WriteInt32(TPGIndex);
  UnkSet3->WriteData(file);
}
