#include "platform/expand10fb.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "common/errors.h"

namespace {

// The output buffer is allocated this many bytes longer than the image so that
// short literal runs and copies can move whole 4/8/16-byte words without a
// bounds test per byte. Every check below is still made against the exact
// declared size; the extra bytes are cut off before returning.
constexpr size_t kSlack = 32;

// One command can turn 4 input bytes into 1028 output bytes; nothing does
// better than 257 output bytes per input byte.
constexpr uint64_t kBestRatio = 257;

[[noreturn]] void Refuse(const char* reason) {
  throw DamagedFileError(std::string("the compressed file is damaged: ") + reason);
}

inline void Copy16(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 16); }
inline void Copy8(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 8); }

// Copies `len` bytes from `dist` bytes back. The caller has checked that the
// source lies inside the output written so far and that `len` fits the image;
// the writes may run up to 15 bytes past `op + len` (into the slack or into
// bytes that later commands overwrite).
inline void CopyMatch(uint8_t* op, size_t dist, size_t len) {
  const uint8_t* src = op - dist;
  if (dist >= 16) {
    // Each 16-byte read ends at or before the byte being written, so it only
    // sees finished output even when the copy overlaps itself. Most copies are
    // short: one step without a loop test first.
    Copy16(op, src);
    for (size_t i = 16; i < len; i += 16) Copy16(op + i, src + i);
  } else if (dist >= 8) {
    Copy8(op, src);
    for (size_t i = 8; i < len; i += 8) Copy8(op + i, src + i);
  } else if (dist == 1) {
    std::memset(op, *src, len);
  } else {
    // The output repeats with period `dist`; copying the finished part of the
    // pattern doubles it each step.
    uint8_t* const end = op + len;
    while (op < end) {
      size_t chunk = static_cast<size_t>(op - src);
      if (chunk > static_cast<size_t>(end - op)) chunk = static_cast<size_t>(end - op);
      std::memcpy(op, src, chunk);
      op += chunk;
    }
  }
}

struct Cursor {
  const uint8_t* ip;
  const uint8_t* const in_end;
  uint8_t* const out_begin;
  uint8_t* op;
  uint8_t* const out_end;
};

// A fast step needs this much input (a 112-byte literal run plus its command,
// read in 16-byte pieces) and this much output room (3 literals and a
// 1028-byte copy, written in 16-byte pieces).
constexpr ptrdiff_t kFastInput = 1 + 112 + 16;
constexpr ptrdiff_t kFastOutput = 3 + 1028 + 16;

// Runs one command. Returns false after the stop command or at the end of the
// input (checked steps only); an unchecked step leaves stop commands to the
// checked path.
template <bool kChecked>
inline bool Step(Cursor& c) {
  const uint8_t* ip = c.ip;
  uint8_t* op = c.op;
  if (kChecked && ip == c.in_end) {
    // No stop command; tolerated only when nothing is missing.
    if (op != c.out_end) Refuse("input ends before the image is complete");
    return false;
  }
  const size_t avail = static_cast<size_t>(c.in_end - ip);
  const unsigned b0 = ip[0];
  size_t lit, len, dist;

  if (b0 < 0x80) {
    if (kChecked && avail < 2) Refuse("command cut short");
    const unsigned b1 = ip[1];
    lit = b0 & 3;
    len = ((b0 >> 2) & 7) + 3;
    dist = ((b0 & 0x60) << 3) + b1 + 1;
    ip += 2;
  } else if (b0 < 0xC0) {
    if (kChecked && avail < 3) Refuse("command cut short");
    const unsigned b1 = ip[1], b2 = ip[2];
    lit = b1 >> 6;
    len = (b0 & 0x3F) + 4;
    dist = ((b1 & 0x3F) << 8) + b2 + 1;
    ip += 3;
  } else if (b0 < 0xE0) {
    if (kChecked && avail < 4) Refuse("command cut short");
    const unsigned b1 = ip[1], b2 = ip[2], b3 = ip[3];
    lit = b0 & 3;
    len = ((b0 & 0x0C) << 6) + b3 + 5;
    dist = ((b0 & 0x10) << 12) + (b1 << 8) + b2 + 1;
    ip += 4;
  } else if (b0 < 0xFC) {
    lit = ((b0 & 0x1F) << 2) + 4;
    ++ip;
    if (kChecked) {
      if (lit > static_cast<size_t>(c.in_end - ip)) Refuse("literal run past the end of the input");
      if (lit > static_cast<size_t>(c.out_end - op)) Refuse("literal run past the expanded size");
      std::memcpy(op, ip, lit);
    } else {
      for (size_t i = 0; i < lit; i += 16) Copy16(op + i, ip + i);
    }
    c.ip = ip + lit;
    c.op = op + lit;
    return true;
  } else {
    if (!kChecked) return false;
    lit = b0 & 3;
    ++ip;
    if (lit > static_cast<size_t>(c.in_end - ip)) Refuse("literal run past the end of the input");
    if (lit > static_cast<size_t>(c.out_end - op)) Refuse("literal run past the expanded size");
    std::memcpy(op, ip, lit);
    if (op + lit != c.out_end) Refuse("stop command before the image is complete");
    c.ip = ip + lit;
    c.op = op + lit;
    return false;
  }

  // Up to three literals, then the copy.
  if (kChecked) {
    if (lit > static_cast<size_t>(c.in_end - ip)) Refuse("literal run past the end of the input");
    if (lit > static_cast<size_t>(c.out_end - op)) Refuse("literal run past the expanded size");
  }
  if (!kChecked || c.in_end - ip >= 4)
    std::memcpy(op, ip, 4);  // a fixed size is cheaper; the extra bytes land in slack or are overwritten
  else
    std::memcpy(op, ip, lit);
  ip += lit;
  op += lit;

  if (dist > static_cast<size_t>(op - c.out_begin)) Refuse("copy from before the start of the image");
  if (kChecked && len > static_cast<size_t>(c.out_end - op)) Refuse("copy past the expanded size");
  CopyMatch(op, dist, len);
  c.ip = ip;
  c.op = op + len;
  return true;
}

}  // namespace

bool IsCompressedImage(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x10 && bytes[1] == 0xFB;
}

namespace {

struct Stream {
  const uint8_t* body;
  const uint8_t* end;
  uint64_t expanded;
};

}  // namespace

std::optional<CompressedHeader> ReadCompressedHeader(std::span<const uint8_t> head) {
  if (head.size() < 2 || (head[0] & 0x7E) != 0x10 || head[1] != 0xFB) return std::nullopt;
  const size_t width = (head[0] & 0x80) ? 4 : 3;
  const size_t header = 2 + width * ((head[0] & 0x01) ? 2 : 1);
  if (head.size() < header) return std::nullopt;
  uint64_t expanded = 0;
  for (size_t i = header - width; i < header; ++i) expanded = (expanded << 8) | head[i];
  return CompressedHeader{header, expanded};
}

namespace {

Stream ReadHeader(std::span<const uint8_t> compressed) {
  const uint8_t* ip = compressed.data();
  const uint8_t* const in_end = ip + compressed.size();

  if (compressed.size() < 2 || (ip[0] & 0x7E) != 0x10 || ip[1] != 0xFB) Refuse("no 10 FB mark");
  const uint8_t flags = ip[0];
  const size_t width = (flags & 0x80) ? 4 : 3;
  const size_t header = 2 + width * ((flags & 0x01) ? 2 : 1);
  if (compressed.size() < header) Refuse("header cut short");

  // The compressed-size field, when present, is skipped: the input length is
  // what bounds every read.
  const uint8_t* size_field = ip + header - width;
  uint64_t expanded = 0;
  for (size_t i = 0; i < width; ++i) expanded = (expanded << 8) | size_field[i];
  ip += header;

  const uint64_t body = static_cast<uint64_t>(in_end - ip);
  if (expanded > body * kBestRatio) Refuse("expanded size too large for the input");
  return {ip, in_end, expanded};
}

// Expands into out, which has room for the expanded size plus kSlack.
void ExpandInto(const Stream& s, uint8_t* out) {
  Cursor c{s.body, s.end, out, out, out + s.expanded};
  // Far from both ends no command can overrun either buffer, so only the
  // distances need checking; the last stretch goes through the checked path.
  while (c.in_end - c.ip >= kFastInput && c.out_end - c.op >= kFastOutput)
    if (!Step<false>(c)) break;
  while (Step<true>(c)) {
  }
}

}  // namespace

std::vector<uint8_t> Decompress(std::span<const uint8_t> compressed) {
  const Stream s = ReadHeader(compressed);
  std::vector<uint8_t> out(static_cast<size_t>(s.expanded) + kSlack);
  ExpandInto(s, out.data());
  out.resize(static_cast<size_t>(s.expanded));
  return out;
}

CSharedBytes DecompressShared(std::span<const uint8_t> compressed) {
  const Stream s = ReadHeader(compressed);
  CSharedBytes out = CSharedBytes::Allocate(static_cast<size_t>(s.expanded) + kSlack);
  ExpandInto(s, out.WritableData());
  out.Truncate(static_cast<size_t>(s.expanded));
  return out;
}
