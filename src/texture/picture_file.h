#pragma once
// What the PNG and DDS readers share when they read a picture file.
#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.h"
#include "texture/fsh.h"

namespace texture::detail {

// A larger picture file cannot fit any texture, whatever it holds.
inline constexpr uint64_t kMaxPictureFile = uint64_t{256} << 20;

// The whole file, refused (TextureRefusal) without reading it when it is
// larger than that. Meant to run inside NamingFile.
std::vector<uint8_t> ReadPictureFile(const std::string& path, const char* what);

// Runs f; a refusal comes back with the file's path in front (a failed read,
// IoError, names it already).
template <class F>
auto NamingFile(const std::string& path, F&& f) {
  try {
    return f();
  } catch (const SizeRefusal& e) {
    throw SizeRefusal(path + ": " + e.what());
  } catch (const TextureRefusal& e) {
    throw TextureRefusal(path + ": " + e.what());
  } catch (const DamagedFileError& e) {
    throw DamagedFileError(path + ": " + e.what());
  } catch (const OutOfRangeError& e) {
    throw OutOfRangeError(path + ": " + e.what());
  }
}

}  // namespace texture::detail
