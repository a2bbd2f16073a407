// CStr: ownership of its characters, assignment from its own text, printf and comparison.

#include <string>

#include <gtest/gtest.h>

#include "sdk/cstr.h"

namespace {

TEST(CStr, EmptyByDefault) {
  const CStr s;
  EXPECT_TRUE(s.isNull());
  EXPECT_EQ(s.Length(), 0);
  EXPECT_STREQ(s.data(), "");
  EXPECT_TRUE(s == "");
  EXPECT_TRUE(s == nullptr);
  EXPECT_TRUE(CStr(nullptr).isNull());
}

TEST(CStr, CopiesOwnTheirCharacters) {
  char text[] = "bone";
  CStr a(text);
  text[0] = 'c';
  EXPECT_STREQ(a.data(), "bone");
  CStr b(a);
  CStr c;
  c = a;
  a = "other";
  EXPECT_STREQ(b.data(), "bone");
  EXPECT_STREQ(c.data(), "bone");
  EXPECT_EQ(b.Length(), 4);
  const char* viaConversion = c;
  EXPECT_STREQ(viaConversion, "bone");
  const CStr& same = c;
  c = same;
  EXPECT_STREQ(c.data(), "bone");
  c = static_cast<const char*>(nullptr);
  EXPECT_TRUE(c.isNull());
}

TEST(CStr, AssignsFromItsOwnText) {
  CStr s("Ossivane");
  s = s.data() + 4;
  EXPECT_STREQ(s.data(), "vane");
  EXPECT_EQ(s.Length(), 4);
}

TEST(CStr, PrintfReplacesTheText) {
  CStr s("old");
  EXPECT_EQ(s.printf("Influencing from %s\n", "Sphere01"), 26);
  EXPECT_STREQ(s.data(), "Influencing from Sphere01\n");
  EXPECT_EQ(s.printf("%d-%03d %.2f %c", 7, 42, 0.5, 'x'), 12);
  EXPECT_STREQ(s.data(), "7-042 0.50 x");
  EXPECT_EQ(s.Length(), 12);
}

TEST(CStr, PrintfOfNothingEmptiesTheString) {
  CStr s("old");
  EXPECT_EQ(s.printf("%s", ""), 0);
  EXPECT_TRUE(s.isNull());
  EXPECT_STREQ(s.data(), "");
}

TEST(CStr, PrintfMayUseItsOwnText) {
  CStr s("bone");
  s.printf("%s and %s", s.data(), s.data());
  EXPECT_STREQ(s.data(), "bone and bone");
}

TEST(CStr, PrintfOfLongText) {
  const std::string long_text(5000, 'q');
  CStr s;
  EXPECT_EQ(s.printf("<%s>", long_text.c_str()), 5002);
  EXPECT_EQ(std::string(s.data()), "<" + long_text + ">");
}

TEST(CStr, Comparison) {
  EXPECT_TRUE(CStr("abc") == CStr("abc"));
  EXPECT_TRUE(CStr("abc") != CStr("abd"));
  EXPECT_TRUE(CStr("abc") != CStr("ab"));
  EXPECT_TRUE(CStr() == CStr(""));
  EXPECT_TRUE(CStr("abc") == "abc");
  EXPECT_FALSE(CStr("abc") == "abcd");
}

}  // namespace
