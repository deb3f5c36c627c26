#pragma once
#include <stdexcept>
#include <string>

// Every error the document code raises derives from BrindleError, so that a
// command boundary can catch them all and show the reason.
class BrindleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A position or index that names nothing (list item, blob byte, matrix cell).
class OutOfRangeError : public BrindleError {
 public:
  using BrindleError::BrindleError;
};

// A value that does not fit the bit field or the number type it goes to.
class OverflowError : public BrindleError {
 public:
  using BrindleError::BrindleError;
};

// Bytes that cannot be the file they claim to be (truncated, pointing
// outside the file, looping containers, implausible counts).
class DamagedFileError : public BrindleError {
 public:
  using BrindleError::BrindleError;
};

// A read that runs past the end of the bytes there are.
class TruncatedDataError : public DamagedFileError {
 public:
  using DamagedFileError::DamagedFileError;
};

// A document that cannot be laid out as a file.
class LayoutError : public BrindleError {
 public:
  using BrindleError::BrindleError;
};

// The file system refused a read or a write.
class IoError : public BrindleError {
 public:
  using BrindleError::BrindleError;
};
