#pragma once
#include <cstdint>
#include <memory>

class CByteStream;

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
};
