/*
 * Walks text one UTF-8 sequence at a time, to escape what would not print plainly or to find the
 * first bad byte. Both public functions advance by the length the shared helper returns, so its 0
 * has to be handled first or the loop would never move on.
 */
#include "base/printable.h"

#include <cstdio>

namespace app {

namespace {

// The length of the UTF-8 sequence that starts at text[i], or 0 when none valid does.
size_t SequenceLength(const std::string& text, size_t i) {
  // Past the end this gives 0, which no continuation range accepts, so a sequence cut short is
  // refused.
  auto byte = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
  auto in = [](unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; };
  const unsigned b0 = byte(i);
  if (b0 < 0x80) return 1;
  if (in(b0, 0xC2, 0xDF)) return in(byte(i + 1), 0x80, 0xBF) ? 2 : 0;
  // The second byte's range is narrower after E0 (overlong), ED (surrogates), F0 (overlong) and F4
  // (beyond U+10FFFF).
  unsigned lo = 0x80, hi = 0xBF;
  size_t length = 0;
  if (in(b0, 0xE0, 0xEF)) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (in(b0, 0xF0, 0xF4)) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // E0 80 80 fails here, as 80 is below A0.
  if (!in(byte(i + 1), lo, hi)) return 0;
  for (size_t k = 2; k < length; ++k)
    if (!in(byte(i + k), 0x80, 0xBF)) return 0;
  return length;
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  char escape[8];
  for (size_t i = 0; i < text.size();) {
    const size_t n = SequenceLength(text, i);
    const unsigned b0 = static_cast<unsigned char>(text[i]);
    // Only one byte is escaped before decoding resumes, so a valid character right after a stray
    // byte is kept.
    if (n == 0 || (n == 1 && (b0 < 0x20 || b0 == 0x7F))) {
      std::snprintf(escape, sizeof escape, "\\x%02x", b0);
      out += escape;
      i += 1;
    } else if (n == 2 && b0 == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
      out += escape;
      i += 2;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

size_t FirstInvalidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = SequenceLength(text, i);
    if (n == 0) return i;
    i += n;
  }
  return std::string::npos;
}

}  // namespace app
