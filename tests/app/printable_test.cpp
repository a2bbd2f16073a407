// The program's printed form of outside text: one line, every byte recognisable, UTF-8 kept.
#include <gtest/gtest.h>

#include "base/printable.h"

namespace {

struct PrintCase {
  const char* label;
  std::string text;
  std::string printed;
  size_t firstInvalid;
};

TEST(Printable, EscapesWhatIsNotPrintableUtf8AndKeepsTheRest) {
  const size_t none = std::string::npos;
  const PrintCase cases[] = {
      {"plain", "upper_arm", "upper_arm", none},
      {"NUL inside", std::string("up\0per", 6), "up\\x00per", none},
      {"newline and tab", "a\nb\tc", "a\\x0ab\\x09c", none},
      {"DEL", "a\x7f", "a\\x7f", none},
      {"Latin-1 byte", "pr\xffobe", "pr\\xffobe", 2},
      {"two-byte letter", "b\xc3\xb4ne", "b\xc3\xb4ne", none},
      {"C1 control", "a\xc2\x85z", "a\\u0085z", none},
      {"first printable after C1", "\xc2\xa0", "\xc2\xa0", none},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf", 0},
      {"overlong three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf", 0},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", 0},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", 0},
      {"largest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", none},
      {"cut short at the end", "ab\xe2\x82", "ab\\xe2\\x82", 2},
      {"lone continuation", "a\x80", "a\\x80", 1},
      {"backslash stays", "a\\x00", "a\\x00", none},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(app::Printable(c.text), c.printed);
    EXPECT_EQ(app::FirstInvalidUtf8(c.text), c.firstInvalid);
  }
}

}  // namespace
