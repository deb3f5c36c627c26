#pragma once
#include <cstdint>
#include <string>

// 2961 as "2,961": counts in messages and reports.
inline std::string Thousands(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}
