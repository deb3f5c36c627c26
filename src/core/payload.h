#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class CByteStream;
class CEntry;

// What every entry payload offers: a deep copy and writing itself.
class CPayload {
 public:
  virtual ~CPayload() = default;
  virtual std::shared_ptr<CPayload> GetPayloadCopy() const = 0;
  // Writes at the stream's position; leaves the position behind the furthest byte written.
  virtual void WriteData(CByteStream& file) = 0;
  // How far WriteData reaches from where it starts, so that a save can place
  // payloads without writing them twice. Never taken from the entry's Length,
  // which is written back as held and need not match.
  virtual uint64_t WrittenSize() const = 0;
  // The bytes WriteData would write, when the payload holds them as one block
  // already, so that a save can write them from where they lie.
  virtual std::optional<std::span<const uint8_t>> WrittenBytes() const { return std::nullopt; }
};

// How an entry's payload is made from its Id. The kinds with a class of their
// own live above this layer; the document hands them to the entry reader.
class CPayloadKinds {
 public:
  virtual ~CPayloadKinds() = default;
  // True for the kinds read as byte blobs: their Length is exactly what is read.
  virtual bool ReadsLength(int32_t Id) const = 0;
  // Makes Entry's payload and lets it read itself at the stream's position.
  virtual std::shared_ptr<CPayload> Read(CByteStream& file, const CEntry& Entry) const = 0;
};
