// A file written over a stream from a thread of its own: its pieces reach the file in order, each
// buffer handed back emptied; a write the file refuses, and a file abandoned before its end, put
// nothing in place and say so.
#include <gtest/gtest.h>

#include <cstring>

#include "glb/streamed_file.h"

namespace {

// Collects what reaches the file; refuses everything from byte failAt on.
class Collected final : public host::FileSink {
 public:
  explicit Collected(size_t failAt) : failAt(failAt) {}
  bool Write(const void* data, size_t size) override {
    if (bytes.size() + size > failAt) return false;
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;

 private:
  size_t failAt;
};

// An output writer over a Collected sink: the file is "in place" when the producer answered true.
struct FakeWriter {
  size_t failAt = static_cast<size_t>(-1);
  std::string name, placed;
  bool calledBack = false, produced = false;
  app::OutputWriter Writer() {
    return [this](const std::string& n, const std::function<bool(host::FileSink&)>& produce, std::string& error) {
      name = n;
      Collected sink(failAt);
      produced = produce(sink);
      calledBack = true;
      if (!produced) {
        error = "cannot write " + n + " at byte offset " + std::to_string(sink.bytes.size());
        return false;
      }
      placed = sink.bytes;
      return true;
    };
  }
};

app::StreamedFile::Part Text(const char* text) {
  return [text](host::FileSink& s) { return s.Write(text, std::strlen(text)); };
}

std::vector<unsigned char> Piece(const std::string& text) { return {text.begin(), text.end()}; }

TEST(StreamedFile, WritesHeadPiecesAndTailInOrder) {
  FakeWriter w;
  std::string error;
  {
    app::StreamedFile file;
    file.Open(w.Writer(), "out.glb", Text("head|"));
    for (const char* text : {"one|", "two|", "three|", "four|"}) {
      std::vector<unsigned char> piece = Piece(text);
      ASSERT_TRUE(file.Write(piece, error)) << error;
      EXPECT_TRUE(piece.empty()) << "the buffer handed back is empty";
    }
    ASSERT_TRUE(file.Close(Text("tail"), error)) << error;
  }
  EXPECT_EQ(w.name, "out.glb");
  EXPECT_EQ(w.placed, "head|one|two|three|four|tail");
}

TEST(StreamedFile, ThatFailsOrIsAbandonedPutsNothingInPlace) {
  const struct {
    const char* label;
    size_t failAt;
    bool close;
    const char* says;  // the error of the write or close that failed; empty: none seen
  } cases[] = {
      {"refused in the head", 2, true, "cannot write out.glb at byte offset 0"},
      {"refused in a piece", 12, true, "cannot write out.glb at byte offset 9"},
      {"refused in the tail", 19, true, "cannot write out.glb at byte offset 17"},
      {"abandoned before its end", static_cast<size_t>(-1), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeWriter w;
    w.failAt = c.failAt;
    std::string error;
    bool ok = true;
    {
      app::StreamedFile file;
      file.Open(w.Writer(), "out.glb", Text("head|"));
      for (const char* text : {"one|", "two|", "six|"}) {
        std::vector<unsigned char> piece = Piece(text);
        ok = file.Write(piece, error) && ok;
      }
      if (c.close) ok = file.Close(Text("tail"), error) && ok;
    }
    EXPECT_TRUE(w.calledBack);
    EXPECT_FALSE(w.produced);
    EXPECT_EQ(w.placed, "");
    if (*c.says != '\0') {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.says);
    }
  }
}

}  // namespace
