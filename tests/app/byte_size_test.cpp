// Sizes as a person writes them (--max-output) and reads them (the summary, the size check's
// refusals): binary units, three significant digits.
#include <gtest/gtest.h>

#include "base/byte_size.h"

namespace {

TEST(ByteSize, ReadsBytesAndBinaryUnitsInEitherCase) {
  const struct {
    const char* text;
    uint64_t bytes;
  } cases[] = {
      {"1", 1},
      {"123", 123},
      {"512B", 512},
      {"64K", 64ull << 10},
      {"64kb", 64ull << 10},
      {"64KiB", 64ull << 10},
      {"500M", 500ull << 20},
      {"4G", 4ull << 30},
      {"4gib", 4ull << 30},
      {"1.5G", 3ull << 29},
      {"2T", 2ull << 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint64_t bytes = 0;
    std::string error;
    EXPECT_TRUE(app::ParseByteSize(c.text, bytes, error)) << error;
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(ByteSize, RefusesWhatIsNoSizeSayingWhy) {
  for (const char* text : {"", "G", "4X", "4 G", "-1", "1e9", "0", "0.1", "4G4", "1.2.3M", "9000000T"}) {
    SCOPED_TRACE(text);
    uint64_t bytes = 7;
    std::string error;
    EXPECT_FALSE(app::ParseByteSize(text, bytes, error));
    EXPECT_EQ(bytes, 7u);
    EXPECT_NE(error.find(std::string("\"") + text + "\""), std::string::npos) << error;
  }
}

TEST(ByteSize, PrintsThreeDigitsInTheLargestUnitThatFits) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {1, "1 byte"},       {1023, "1023 bytes"},      {1024, "1.00 KiB"},          {3494, "3.41 KiB"},
      {54477, "53.2 KiB"}, {500ull << 20, "500 MiB"}, {2448038640ull, "2.28 GiB"}, {4ull << 40, "4.00 TiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::FormatByteSize(c.bytes), c.text) << c.bytes;
}

}  // namespace
