/*
 * Chooses by an entry's Id how its payload is read. Each row of kKinds pairs an Id with a reader
 * function that makes the payload object and has it read itself; an Id without a row falls to
 * Blob. PayloadReadsLength and Kinds::Read both go by this table, so a new row changes both
 * answers together.
 */
#include "document/payload_factory.h"

#include <memory>

#include "core/byte_stream.h"
#include "core/entry.h"
#include "core/matrix.h"
#include "core/raw_data.h"
#include "core/vectors.h"
#include "records/base.h"
#include "records/effect.h"
#include "records/material.h"
#include "records/part.h"

namespace {

using Reader = std::shared_ptr<CPayload> (*)(CByteStream&, const CEntry&);

// How a payload class is read: with the entry's Count, with the entry itself, or on its own.
template <class T>
std::shared_ptr<CPayload> WithCount(CByteStream& file, const CEntry& e) {
  auto p = std::make_shared<T>();
  p->ReadData(file, e.Count);
  return p;
}
template <class T>
std::shared_ptr<CPayload> WithEntry(CByteStream& file, const CEntry& e) {
  auto p = std::make_shared<T>();
  p->ReadData(file, e);
  return p;
}
template <class T>
std::shared_ptr<CPayload> Plain(CByteStream& file, const CEntry&) {
  auto p = std::make_shared<T>();
  p->ReadData(file);
  return p;
}
std::shared_ptr<CPayload> Blob(CByteStream& file, const CEntry& e) {
  auto p = std::make_shared<CRawData>();
  // A Length below 1 makes ReadData raise OutOfRangeError, so no payload is returned.
  p->ReadData(file, e.Length);
  return p;
}

struct Kind {
  int32_t id;
  Reader read;
};

// One row per entry kind with a class of its own; every other kind is a blob.
constexpr Kind kKinds[] = {
    {ids::kUV, WithCount<CVector2>},
    {ids::kVertices, WithCount<CVector4>},
    {ids::kNormals, WithCount<CVector4>},
    {ids::kDollarN, WithCount<CVector4>},
    {ids::kTransform, Plain<CMatrix>},
    {ids::kBase, Plain<CBase>},
    {ids::kBndP, WithEntry<CBoundPoint>},
    {ids::kEffect, Plain<CEffect>},
    {ids::kMaterial, Plain<CMaterial>},
    {ids::kPart, WithEntry<CPart>},
};

}  // namespace

bool PayloadReadsLength(int32_t Id) {
  for (const Kind& k : kKinds)
    if (k.id == Id) return false;
  return true;
}

// Data is assigned only once Read has returned, so a reader that throws leaves the entry's earlier
// payload in place.
void ReadEntryData(CByteStream& file, CEntry& Entry) { Entry.Data = PayloadKinds().Read(file, Entry); }

namespace {

class Kinds : public CPayloadKinds {
 public:
  bool ReadsLength(int32_t Id) const override { return PayloadReadsLength(Id); }
  std::shared_ptr<CPayload> Read(CByteStream& file, const CEntry& Entry) const override {
    Reader read = Blob;
    for (const Kind& k : kKinds)
      if (k.id == Entry.Id) read = k.read;
    return read(file, Entry);
  }
};

}  // namespace

const CPayloadKinds& PayloadKinds() {
  // Made on the first call and shared by later ones; the object holds no state, and the reference
  // stays valid until the program ends.
  static const Kinds kinds;
  return kinds;
}
