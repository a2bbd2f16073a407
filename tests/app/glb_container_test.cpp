// The glTF binary container written by hand: its header and chunk headers, the JSON padded with
// spaces and the buffer with zeros to four bytes, at every length modulo four, and the refusal of a
// file longer than the container can say.
#include <gtest/gtest.h>

#include <cstring>

#include "glb/glb_container.h"

namespace {

class Collected final : public host::FileSink {
 public:
  bool Write(const void* data, size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
};

uint32_t Word(const std::string& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST(GlbContainer, PadsEachChunkToFourBytesAndCountsThePadding) {
  for (size_t json = 1; json <= 8; ++json)
    for (uint64_t bin = 1; bin <= 8; ++bin) {
      SCOPED_TRACE(std::to_string(json) + " bytes of JSON, " + std::to_string(bin) + " of buffer");
      Collected out;
      const std::string text(json, '{');
      ASSERT_TRUE(app::GlbBegin(out, text, bin));
      ASSERT_TRUE(out.Write(std::string(bin, '\x7f').data(), bin));
      ASSERT_TRUE(app::GlbEnd(out, bin));
      const std::string& b = out.bytes;
      const size_t jsonChunk = (json + 3) / 4 * 4, binChunk = (bin + 3) / 4 * 4;
      ASSERT_EQ(b.size(), 12 + 8 + jsonChunk + 8 + binChunk);
      EXPECT_EQ(b.size(), app::GlbFileBytes(json, bin));
      EXPECT_EQ(b.substr(0, 4), "glTF");
      EXPECT_EQ(Word(b, 4), 2u);
      EXPECT_EQ(Word(b, 8), b.size());
      EXPECT_EQ(Word(b, 12), jsonChunk);
      EXPECT_EQ(b.substr(16, 4), "JSON");
      EXPECT_EQ(b.substr(20, jsonChunk), text + std::string(jsonChunk - json, ' '));
      const size_t at = 20 + jsonChunk;
      EXPECT_EQ(Word(b, at), binChunk);
      EXPECT_EQ(b.substr(at + 4, 4), std::string("BIN\0", 4));
      EXPECT_EQ(b.substr(at + 8), std::string(bin, '\x7f') + std::string(binChunk - bin, '\0'));
    }
}

TEST(GlbContainer, RefusesAFileLongerThanItsLengthCanSay) {
  // 128 bytes of headers and JSON: the largest buffer that fits leaves the file at 2^32 - 4 bytes.
  Collected fits, over;
  EXPECT_EQ(app::GlbFileBytes(100, app::kMaxGlbBytes - 131), app::kMaxGlbBytes - 3);
  EXPECT_TRUE(app::GlbBegin(fits, std::string(100, ' '), app::kMaxGlbBytes - 131));
  EXPECT_EQ(fits.bytes.size(), 128u);
  EXPECT_FALSE(app::GlbBegin(over, std::string(100, ' '), app::kMaxGlbBytes - 130));
  EXPECT_EQ(over.bytes, "");
}

}  // namespace
