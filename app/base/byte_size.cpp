/*
 * Converts between a byte count and its text, with no state kept between calls. Parsing splits the
 * text into a leading number and an upper-cased unit, then scales by a power of 1024; formatting
 * divides by 1024 until a unit fits. The parser sets bytes only on success and error only on
 * failure.
 */
#include "base/byte_size.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace app {

bool ParseByteSize(const std::string& text, uint64_t& bytes, std::string& error) {
  size_t at = 0;
  while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.')) ++at;
  const std::string number = text.substr(0, at);
  std::string unit;
  for (size_t i = at; i < text.size(); ++i)
    unit += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  char* end = nullptr;
  const double value = number.empty() ? -1.0 : std::strtod(number.c_str(), &end);
  int power = -1;
  const char* units[][3] = {{"", "B", ""},
                            {"K", "KB", "KIB"},
                            {"M", "MB", "MIB"},
                            {"G", "GB", "GIB"},
                            {"T", "TB", "TIB"}};
  // The row index is the power of 1024: "1.5kib" gives "KIB", row 1, so 1536 bytes. An unknown
  // unit leaves -1.
  for (int p = 0; p < 5; ++p)
    for (const char* u : units[p])
      if (power < 0 && (*u != '\0' || p == 0) && unit == u) power = p;
  // A second dot stops strtod early, so "1.2.3" leaves end at ".3" and is refused.
  if (number.empty() || end == nullptr || *end != '\0' || power < 0) {
    error = "\"" + text + "\" is not a size (a number of bytes, or with K, M, G or T: 500M, 4G)";
    return false;
  }
  const double total = value * std::pow(1024.0, power);
  // The upper limit sits just under 2^63, so the cast below cannot overflow.
  if (!(total >= 1.0) || total >= 9.2e18) {
    error = "\"" + text + "\" is not a size from 1 byte to 8 EiB";
    return false;
  }
  bytes = static_cast<uint64_t>(total);
  return true;
}

std::string FormatByteSize(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double v = static_cast<double>(bytes) / 1024.0;
  int u = 0;
  while (v >= 1024.0 && u < 5) {
    v /= 1024.0;
    ++u;
  }
  char text[32];
  std::snprintf(text, sizeof text, v < 10.0 ? "%.2f %s" : v < 100.0 ? "%.1f %s" : "%.0f %s", v, units[u]);
  return text;
}

}  // namespace app
