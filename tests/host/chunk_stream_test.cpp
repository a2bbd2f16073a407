// Chunk streams: the bytes a writer produces, what a reader gives back, the faults each reports and
// the framing check.
//
// Natively the tests run under AddressSanitizer: a reader that trusted a length would read outside
// the bytes it was given, which the damaged and mutated inputs here are made to tempt it into.

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostcore/chunk_stream.h"

using host::ChunkReader;
using host::ChunkWriter;
using host::ValidateFraming;
using Bytes = std::vector<unsigned char>;

namespace {

const unsigned char kEight[8] = {1, 2, 3, 4, 5, 6, 7, 8};

IOResult WriteText(ChunkWriter& w, const char* text) {
  ULONG n = 0;
  return w.Write(text, static_cast<ULONG>(std::strlen(text)), &n);
}

// A small tree: chunk 1 holding chunk 2 ("ab") and chunk 3 (holding chunk 4, "cde"), then chunk 5
// ("f") at the top level.
Bytes SampleTree() {
  ChunkWriter w;
  w.BeginChunk(1);
  w.BeginChunk(2);
  WriteText(w, "ab");
  w.EndChunk();
  w.BeginChunk(3);
  w.BeginChunk(4);
  WriteText(w, "cde");
  w.EndChunk();
  w.EndChunk();
  w.EndChunk();
  w.BeginChunk(5);
  WriteText(w, "f");
  w.EndChunk();
  EXPECT_TRUE(w.Ok()) << w.Error();
  return w.Bytes();
}

// Reads every chunk as the framing describes it, descending into containers and reading data chunks
// to their end; the text shows the structure found ("1{2:ab 3{4:cde}} 5:f").
bool Walk(ChunkReader& r, std::string& out) {
  bool first = true;
  for (;;) {
    const IOResult got = r.OpenChunk();
    if (got == IO_END) return true;
    if (got != IO_OK) return false;
    if (!first) out += " ";
    first = false;
    out += std::to_string(r.CurChunkID());
    if (r.CurChunkIsContainer()) {
      out += "{";
      if (!Walk(r, out)) return false;
      out += "}";
    } else {
      std::string payload(r.CurChunkLength(), '\0');
      ULONG got_bytes = 0;
      if (!payload.empty() && r.Read(&payload[0], r.CurChunkLength(), &got_bytes) != IO_OK) return false;
      out += ":" + payload;
    }
    if (r.CloseChunk() != IO_OK) return false;
  }
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// ---------------------------------------------------------------------------------------------------

TEST(ChunkWriterBytes, OneDataChunkIsItsIdItsLengthAndItsBytes) {
  ChunkWriter w;
  w.BeginChunk(0x9378);
  ULONG n = 0;
  EXPECT_EQ(w.Write(kEight, sizeof kEight, &n), IO_OK);
  EXPECT_EQ(n, 8u);
  w.EndChunk();
  ASSERT_TRUE(w.Ok()) << w.Error();
  const Bytes expected = {0x78, 0x93, 0x08, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(w.Bytes(), expected);
}

TEST(ChunkWriterBytes, AChunkOfChunksHasBit31SetOverItsPayloadLength) {
  ChunkWriter w;
  w.BeginChunk(0x0102);
  w.BeginChunk(0x0304);
  WriteText(w, "xyz");
  w.EndChunk();
  w.BeginChunk(0x0506);  // an empty chunk: no payload, no bit
  w.EndChunk();
  w.EndChunk();
  ASSERT_TRUE(w.Ok()) << w.Error();
  const Bytes expected = {0x02, 0x01, 0x0F, 0x00, 0x00, 0x80,  // 9 + 6 bytes of chunks
                          0x04, 0x03, 0x03, 0x00, 0x00, 0x00, 'x', 'y', 'z',
                          0x06, 0x05, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(w.Bytes(), expected);
}

TEST(ChunkWriterBytes, WritesInOneChunkFollowEachOther) {
  ChunkWriter w;
  w.BeginChunk(7);
  WriteText(w, "ab");
  ULONG n = 99;
  EXPECT_EQ(w.Write(nullptr, 0, &n), IO_OK);  // nothing to write is no fault
  EXPECT_EQ(n, 0u);
  WriteText(w, "cd");
  w.EndChunk();
  ASSERT_TRUE(w.Ok());
  const Bytes expected = {7, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
  EXPECT_EQ(w.Bytes(), expected);
}

TEST(ChunkWriterBytes, AppendedChunksMakeTheOpenChunkAContainer) {
  ChunkWriter own;
  own.BeginChunk(9);
  WriteText(own, "q");
  own.EndChunk();

  ChunkWriter w;
  w.BeginChunk(8);
  w.AppendChunks(own.Bytes());
  w.EndChunk();
  ASSERT_TRUE(w.Ok()) << w.Error();
  const Bytes expected = {8, 0, 7, 0, 0, 0x80, 9, 0, 1, 0, 0, 0, 'q'};
  EXPECT_EQ(w.Bytes(), expected);
}

// ---------------------------------------------------------------------------------------------------

struct MisuseCase {
  const char* what;
  std::function<void(ChunkWriter&)> run;
  const char* error;  // what the first misuse is reported as
};
void PrintTo(const MisuseCase& c, std::ostream* os) { *os << c.what; }

class ChunkWriterMisuse : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(ChunkWriterMisuse, FailsTheWriterWithTheFirstFaultAndItsOffset) {
  ChunkWriter w;
  GetParam().run(w);
  EXPECT_FALSE(w.Ok());
  EXPECT_EQ(w.Error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkWriterMisuse,
    ::testing::Values(
        MisuseCase{"EndWithoutBegin", [](ChunkWriter& w) { w.EndChunk(); },
                   "byte offset 0: EndChunk with no chunk open"},
        MisuseCase{"EndOnceTooOften",
                   [](ChunkWriter& w) {
                     w.BeginChunk(1);
                     w.EndChunk();
                     w.EndChunk();
                   },
                   "byte offset 6: EndChunk with no chunk open"},
        MisuseCase{"LeftOpen",
                   [](ChunkWriter& w) {
                     w.BeginChunk(1);
                     w.BeginChunk(0x22);
                   },
                   "byte offset 6: chunk 0x0022 never ended (2 chunk(s) left open)"},
        MisuseCase{"WriteAtTheTopLevel", [](ChunkWriter& w) { WriteText(w, "abc"); },
                   "byte offset 0: Write of 3 bytes with no chunk open"},
        MisuseCase{"WriteIntoAChunkOfChunks",
                   [](ChunkWriter& w) {
                     w.BeginChunk(1);
                     w.BeginChunk(2);
                     w.EndChunk();
                     WriteText(w, "ab");
                     w.EndChunk();
                   },
                   "byte offset 12: Write of 2 bytes into chunk 0x0001, which holds chunks"},
        MisuseCase{"ChunkInsideAChunkOfBytes",
                   [](ChunkWriter& w) {
                     w.BeginChunk(1);
                     WriteText(w, "ab");
                     w.BeginChunk(2);
                     w.EndChunk();
                     w.EndChunk();
                   },
                   "byte offset 8: chunk 0x0002 begun inside chunk 0x0001, which holds bytes"},
        MisuseCase{"ChunksAppendedToAChunkOfBytes",
                   [](ChunkWriter& w) {
                     w.BeginChunk(1);
                     WriteText(w, "ab");
                     w.AppendChunks({2, 0, 0, 0, 0, 0});
                     w.EndChunk();
                   },
                   "byte offset 8: chunks put inside chunk 0x0001, which holds bytes"},
        MisuseCase{"TheFirstFaultIsTheOneReported",
                   [](ChunkWriter& w) {
                     w.EndChunk();
                     WriteText(w, "late");
                   },
                   "byte offset 0: EndChunk with no chunk open"}),
    [](const ::testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.what); });

TEST(ChunkWriterMisuseResults, RefusedWritesWriteNothingAndSayIoError) {
  ChunkWriter w;
  ULONG n = 77;
  EXPECT_EQ(w.Write(kEight, sizeof kEight, &n), IO_ERROR);
  EXPECT_EQ(n, 0u);
  w.BeginChunk(1);
  w.BeginChunk(2);
  w.EndChunk();
  n = 77;
  EXPECT_EQ(w.Write(kEight, sizeof kEight, &n), IO_ERROR);
  EXPECT_EQ(n, 0u);
  w.EndChunk();
  EXPECT_EQ(w.Bytes().size(), 12u);  // two headers, no payload bytes
}

// ---------------------------------------------------------------------------------------------------

TEST(ChunkReaderRoundTrip, GivesBackTheTreeThatWasWritten) {
  const Bytes bytes = SampleTree();
  ChunkReader r(bytes);
  std::string tree;
  ASSERT_TRUE(Walk(r, tree)) << r.Error();
  EXPECT_EQ(tree, "1{2:ab 3{4:cde}} 5:f");
  EXPECT_FALSE(r.Failed());
}

TEST(ChunkReaderRoundTrip, ReportsIdsLengthsWithoutTheContainerBitAndOffsets) {
  const Bytes bytes = SampleTree();
  ChunkReader r(bytes);
  ASSERT_EQ(r.OpenChunk(), IO_OK);
  EXPECT_EQ(r.CurChunkID(), 1);
  EXPECT_EQ(r.CurChunkLength(), 8u + 15u);  // "ab" with its header, chunk 3 with chunk 4 inside
  EXPECT_TRUE(r.CurChunkIsContainer());
  EXPECT_EQ(r.CurChunkOffset(), 0u);
  ASSERT_EQ(r.OpenChunk(), IO_OK);
  EXPECT_EQ(r.CurChunkID(), 2);
  EXPECT_EQ(r.CurChunkLength(), 2u);
  EXPECT_FALSE(r.CurChunkIsContainer());
  EXPECT_EQ(r.CurChunkOffset(), 6u);
  EXPECT_EQ(r.CurPayloadOffset(), 12u);
  EXPECT_EQ(r.Depth(), 2);
}

TEST(ChunkReaderRoundTrip, CloseChunkSkipsWhatWasNotRead) {
  const Bytes bytes = SampleTree();
  ChunkReader r(bytes);
  ASSERT_EQ(r.OpenChunk(), IO_OK);  // 1
  ASSERT_EQ(r.OpenChunk(), IO_OK);  // 2, left unread
  EXPECT_EQ(r.CloseChunk(), IO_OK);
  ASSERT_EQ(r.OpenChunk(), IO_OK);  // 3, and chunk 4 inside left unopened
  EXPECT_EQ(r.CurChunkID(), 3);
  EXPECT_EQ(r.CloseChunk(), IO_OK);
  EXPECT_EQ(r.OpenChunk(), IO_END);  // chunk 1 is exhausted
  EXPECT_EQ(r.CloseChunk(), IO_OK);
  ASSERT_EQ(r.OpenChunk(), IO_OK);
  EXPECT_EQ(r.CurChunkID(), 5);
  EXPECT_EQ(r.CloseChunk(), IO_OK);
  EXPECT_EQ(r.OpenChunk(), IO_END);
  EXPECT_EQ(r.OpenChunk(), IO_END);  // and stays so
  EXPECT_FALSE(r.Failed());
}

TEST(ChunkReaderRoundTrip, AnEmptyChunkHasNothingToOpen) {
  const Bytes bytes = {3, 0, 0, 0, 0, 0};
  ChunkReader r(bytes);
  ASSERT_EQ(r.OpenChunk(), IO_OK);
  EXPECT_EQ(r.OpenChunk(), IO_END);
  unsigned char b = 0;
  ULONG n = 9;
  EXPECT_EQ(r.Read(&b, 0, &n), IO_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(r.Failed());
}

TEST(ChunkReaderRead, ShortOfTheCountCopiesWhatIsThereAndSaysIoError) {
  const Bytes bytes = {0x44, 0, 3, 0, 0, 0, 'x', 'y', 'z', 0x45, 0, 0, 0, 0, 0};
  ChunkReader r(bytes);
  ASSERT_EQ(r.OpenChunk(), IO_OK);
  unsigned char buf[8] = {};
  ULONG n = 0;
  EXPECT_EQ(r.Read(buf, 2, &n), IO_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(r.Remaining(), 1u);
  EXPECT_EQ(r.Read(buf + 2, 6, &n), IO_ERROR);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "xyz");
  EXPECT_EQ(buf[3], 0);  // nothing past the payload was copied
  EXPECT_EQ(r.Read(buf, 1, &n), IO_ERROR);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(r.Error(), "byte offset 6: chunk 0x0044 ends after 1 of the 6 bytes read");
  // The next chunk is still where it was.
  EXPECT_EQ(r.CloseChunk(), IO_OK);
  ASSERT_EQ(r.OpenChunk(), IO_OK);
  EXPECT_EQ(r.CurChunkID(), 0x45);
}

TEST(ChunkReaderRead, NeedsAnOpenChunkOfBytes) {
  const Bytes bytes = SampleTree();
  ChunkReader r(bytes);
  unsigned char buf[4];
  ULONG n = 5;
  EXPECT_EQ(r.Read(buf, 2, &n), IO_ERROR);  // the top level holds chunks only
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(r.OpenChunk(), IO_OK);
  EXPECT_EQ(r.Read(buf, 2, &n), IO_ERROR);  // chunk 1 holds chunks
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(r.Error(), "byte offset 0: Read of 2 bytes with no chunk open");
}

TEST(ChunkReaderClose, WithNoChunkOpenIsIoError) {
  const Bytes bytes = SampleTree();
  ChunkReader r(bytes);
  EXPECT_EQ(r.CloseChunk(), IO_ERROR);
  ASSERT_EQ(r.OpenChunk(), IO_OK);
  EXPECT_EQ(r.CloseChunk(), IO_OK);
  EXPECT_EQ(r.CloseChunk(), IO_ERROR);
  EXPECT_EQ(r.CurChunkID(), 0);
  EXPECT_EQ(r.CurChunkLength(), 0u);
}

// ---------------------------------------------------------------------------------------------------

struct DamageCase {
  const char* what;
  Bytes bytes;
  int opensBeforeFault;  // OpenChunk calls (descending) that succeed before the failing one
  const char* error;
  bool framingSound;  // whether the fault is one of framing, which ValidateFraming sees too
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.what; }

class ChunkReaderDamage : public ::testing::TestWithParam<DamageCase> {};

// The reader descends as far as it can and must then refuse with the fault where it lies; it never
// reads outside the bytes.
TEST_P(ChunkReaderDamage, RefusesTheChunkWithTheOffsetOfTheFault) {
  const DamageCase& c = GetParam();
  ChunkReader r(c.bytes);
  for (int i = 0; i < c.opensBeforeFault; ++i) ASSERT_EQ(r.OpenChunk(), IO_OK) << "open " << i;
  EXPECT_EQ(r.OpenChunk(), IO_ERROR);
  EXPECT_EQ(r.Error(), c.error);
  EXPECT_EQ(r.OpenChunk(), IO_ERROR);  // the fault stays where it is
  std::string framing;
  EXPECT_EQ(ValidateFraming(c.bytes, &framing), c.framingSound);
  if (!c.framingSound) {
    EXPECT_EQ(framing, c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkReaderDamage,
    ::testing::Values(
        DamageCase{"TruncatedHeader", {1, 0, 8}, 0,
                   "byte offset 0: chunk header truncated (3 of 6 bytes before the end of the data (3 bytes))", false},
        DamageCase{"LengthPastTheData", {1, 0, 9, 0, 0, 0, 'a', 'b'}, 0,
                   "byte offset 0: chunk 0x0001 claims 9 bytes, past the end of the data (8 bytes) (2 bytes left)", false},
        DamageCase{"LengthPastTheParent",
                   // chunk 1 holds 8 bytes; inside it chunk 2 claims 4 where 2 are left, though the data
                   // goes on beyond chunk 1
                   {1, 0, 8, 0, 0, 0x80, 2, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f'}, 1,
                   "byte offset 6: chunk 0x0002 claims 4 bytes, past the end of the enclosing chunk (byte offset 14) "
                   "(2 bytes left)",
                   false},
        DamageCase{"HeaderPastTheParent", {1, 0, 3, 0, 0, 0x80, 2, 0, 0, 0, 0, 0}, 1,
                   "byte offset 6: chunk header truncated (3 of 6 bytes before the end of the enclosing chunk "
                   "(byte offset 9))",
                   false},
        DamageCase{"ChunksInsideAChunkOfBytes", {1, 0, 6, 0, 0, 0, 2, 0, 0, 0, 0, 0}, 1,
                   // sound framing: the payload is bytes, and only a reader asking for chunks in it is wrong
                   "byte offset 0: chunk 0x0001 holds bytes, not chunks", true}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.what); });

TEST(ChunkReaderDamageAfterASoundChunk, IsFoundOnceTheReaderGetsThere) {
  const Bytes bytes = {1, 0, 0, 0, 0, 0, 2, 0};
  ChunkReader r(bytes);
  ASSERT_EQ(r.OpenChunk(), IO_OK);
  ASSERT_EQ(r.CloseChunk(), IO_OK);
  EXPECT_EQ(r.OpenChunk(), IO_ERROR);
  EXPECT_EQ(r.Error(), "byte offset 6: chunk header truncated (2 of 6 bytes before the end of the data (8 bytes))");
}

TEST(ChunkReaderOffsets, FaultsOfARecordNameOffsetsInTheWholeFile) {
  const Bytes file = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, /* record from offset 10: */ 7, 0, 5, 0, 0, 0, 'a'};
  ChunkReader r(file.data() + 10, file.size() - 10, 10);
  EXPECT_EQ(r.OpenChunk(), IO_ERROR);
  EXPECT_EQ(r.ErrorOffset(), 10u);
  EXPECT_EQ(r.Error(), "byte offset 10: chunk 0x0007 claims 5 bytes, past the end of the data (7 bytes) (1 bytes left)");
}

// ---------------------------------------------------------------------------------------------------

TEST(ValidateFraming, SoundStreamsPass) {
  std::string error = "untouched";
  EXPECT_TRUE(ValidateFraming(SampleTree(), &error));
  EXPECT_EQ(error, "untouched");
  EXPECT_TRUE(ValidateFraming(Bytes{}, nullptr));
  // Without the container bit a payload is bytes, whatever they look like.
  EXPECT_TRUE(ValidateFraming(Bytes{1, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF}, nullptr));
}

TEST(ValidateFraming, DescendsOnlyIntoChunksMarkedAsContainers) {
  // The same three payload bytes, now claimed to be chunks: a truncated header inside.
  std::string error;
  EXPECT_FALSE(ValidateFraming(Bytes{1, 0, 3, 0, 0, 0x80, 0xFF, 0xFF, 0xFF}, &error));
  EXPECT_EQ(error, "byte offset 6: chunk header truncated (3 of 6 bytes before the end of the enclosing chunk "
                   "(byte offset 9))");
}

TEST(ValidateFraming, EveryTruncationOfAStreamIsFound) {
  const Bytes whole = SampleTree();
  for (size_t n = 1; n < whole.size(); ++n) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    std::string error;
    if (n == 29) {  // exactly after chunk 1: a shorter stream, but a sound one
      EXPECT_TRUE(ValidateFraming(cut, &error)) << error;
      continue;
    }
    EXPECT_FALSE(ValidateFraming(cut, &error)) << "cut at " << n;
    EXPECT_TRUE(StartsWith(error, "byte offset ")) << error;
  }
}

TEST(ValidateFraming, DeepNestingNeedsNoDeepRecursion) {
  const int depth = 200000;
  ChunkWriter w;
  for (int i = 0; i < depth; ++i) w.BeginChunk(static_cast<USHORT>(i));
  WriteText(w, "core");
  for (int i = 0; i < depth; ++i) w.EndChunk();
  ASSERT_TRUE(w.Ok()) << w.Error();
  std::string error;
  EXPECT_TRUE(ValidateFraming(w.Bytes(), &error)) << error;
}

TEST(ValidateFraming, ReportsOffsetsFromTheGivenBase) {
  const Bytes bytes = {1, 0, 9, 0, 0, 0};
  std::string error;
  EXPECT_FALSE(ValidateFraming(bytes.data(), bytes.size(), &error, 100));
  EXPECT_TRUE(StartsWith(error, "byte offset 100: chunk 0x0001 claims 9 bytes")) << error;
}

// The reader and the framing check must agree on every damaged stream: a reader that walks the whole
// structure without a fault exactly when the framing is sound. Each byte of a sound stream is replaced
// by values that push lengths and bits in every direction.
TEST(ChunkReaderAgreesWithValidateFraming, OnEverySingleByteChange) {
  const Bytes sound = SampleTree();
  const unsigned char values[] = {0x00, 0x01, 0x05, 0x06, 0x7F, 0x80, 0xFE, 0xFF};
  for (size_t at = 0; at < sound.size(); ++at) {
    for (unsigned char v : values) {
      Bytes b = sound;
      b[at] = v;
      std::string framing;
      const bool sound_framing = ValidateFraming(b, &framing);
      ChunkReader r(b);
      std::string tree;
      const bool walked = Walk(r, tree);
      EXPECT_EQ(walked, sound_framing) << "byte " << at << " set to " << int(v) << ": " << framing << " / "
                                       << r.Error();
      if (!walked && !sound_framing) {
        EXPECT_EQ(r.Error(), framing) << "byte " << at << " set to " << int(v);
      }
    }
  }
}

}  // namespace
