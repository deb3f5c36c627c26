#include "ui_common/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

double ReadHex(std::string_view digits) {
  double value = 0;
  for (char c : digits) {
    const int v = HexValue(c);
    if (v < 0) break;
    value = value * 16 + v;
  }
  return value;
}

// Reads the longest leading decimal number of text (blanks already removed).
double ReadDecimal(std::string_view s) {
  size_t pos = 0;
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    negative = s[pos] == '-';
    ++pos;
  }
  const size_t start = pos;
  size_t mantissa_digits = 0;
  // Where the first non-zero digit sits relative to the decimal point; it
  // decides between overflow and underflow when the value is out of range.
  long magnitude = 0;
  bool seen_nonzero = false, seen_point = false;
  while (pos < s.size()) {
    const char c = s[pos];
    if (IsDigit(c)) {
      ++mantissa_digits;
      if (!seen_point) {
        if (seen_nonzero || c != '0') ++magnitude;
      } else if (!seen_nonzero && c == '0') {
        --magnitude;
      }
      if (c != '0') seen_nonzero = true;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
    ++pos;
  }
  if (mantissa_digits == 0) return 0;
  size_t end = pos;
  long exponent = 0;
  if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
    size_t p = pos + 1;
    bool exp_negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
      exp_negative = s[p] == '-';
      ++p;
    }
    if (p < s.size() && IsDigit(s[p])) {
      while (p < s.size() && IsDigit(s[p])) {
        if (exponent < 100000) exponent = exponent * 10 + (s[p] - '0');
        ++p;
      }
      if (exp_negative) exponent = -exponent;
      end = p;
    }
  }
  double value = 0;
  const auto result = std::from_chars(s.data() + start, s.data() + end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc()) {
    value = 0;
  }
  return negative ? -value : value;
}

}  // namespace

double ReadNumberText(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (!IsBlank(c)) s.push_back(c);
  if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h')) return ReadHex(std::string_view(s).substr(2));
  return ReadDecimal(s);
}

bool RoundToInt(double value, int64_t lo, int64_t hi, int64_t& out) {
  if (!std::isfinite(value)) return false;
  // nearbyint rounds in the current mode, which is to-nearest-even unless
  // someone changed it; do it by hand so the result never depends on that.
  double r = std::floor(value);
  const double diff = value - r;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0)) r += 1;
  // 2^63 does not fit an int64_t; everything below it does.
  if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return false;
  const auto v = static_cast<int64_t>(r);
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

bool ToFloat32(double value, float& out) {
  if (!std::isfinite(value)) return false;
  constexpr double kMax = std::numeric_limits<float>::max();
  // Values up to half a step above the largest float still round to it.
  const double limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  const double magnitude = std::fabs(value);
  if (magnitude >= limit) return false;
  if (magnitude > kMax) {
    out = static_cast<float>(value < 0 ? -kMax : kMax);
    return true;
  }
  out = static_cast<float>(value);
  return true;
}

std::string FormatFloatDecimals(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  const double v = value;
  const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 7);
  std::string s(buf, result.ptr);
  // Drop trailing zeros, keeping one decimal.
  const size_t point = s.find('.');
  size_t last = s.size();
  while (last > point + 2 && s[last - 1] == '0') --last;
  s.resize(last);
  if (s == "-0.0") s = "0.0";
  return s;
}
