#pragma once
#include "common/errors.h"

// A mesh file that cannot be imported or written: unreadable, no triangles,
// more parts than a level numbers. what() says why.
class MeshFormatError : public DamagedFileError {
 public:
  using DamagedFileError::DamagedFileError;
};
