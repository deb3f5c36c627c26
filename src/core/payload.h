#pragma once
#include <memory>

class CByteStream;

// What every entry payload offers: a deep copy and writing itself.
class CPayload {
 public:
  virtual ~CPayload() = default;
  virtual std::shared_ptr<CPayload> GetPayloadCopy() const = 0;
  // Writes at the stream's position; leaves the position behind the furthest byte written.
  virtual void WriteData(CByteStream& file) = 0;
};
