#pragma once

// The application's name and version, shown in the windows and written into
// every saved file's signature.
namespace app {
inline constexpr const char* kTitle = "Brindle Yard";
inline constexpr int kVersionMajor = 0;
inline constexpr int kVersionMinor = 2;
inline constexpr int kVersionRevision = 13;
}  // namespace app
