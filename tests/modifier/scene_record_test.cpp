// The modifier's record in a scene file: the chunk it writes, and how Load sizes the bone list for
// the references the host restores.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hostcore/chunk_stream.h"
#include "support/message_capture.h"
#include "support/owned.h"
#include "support/rig.h"

using testing_support::MessageCapture;
using testing_support::Owned;
using testing_support::Rig;

namespace {

using Bytes = std::vector<unsigned char>;

void Put32(Bytes& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
}

// A chunk with a byte payload, framed as the host's streams frame it.
Bytes Chunk(uint16_t id, const Bytes& payload) {
  Bytes b = {static_cast<unsigned char>(id), static_cast<unsigned char>(id >> 8)};
  Put32(b, static_cast<int32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes Record(int32_t version, int32_t count) {
  Bytes payload;
  Put32(payload, version);
  Put32(payload, count);
  return Chunk(OSSIVANE_CHUNK_ID, payload);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Loaded {
  IOResult result;
  Owned<OssivaneMod> mod;
};

Loaded LoadRecord(const Bytes& bytes) {
  Loaded out{IO_ERROR, Owned<OssivaneMod>(new OssivaneMod())};
  host::ChunkReader reader(bytes);
  out.result = out.mod->Load(&reader);
  return out;
}

TEST(ModifierSaveTest, WritesVersionAndBoneCountInOneChunk) {
  Rig rig;
  rig.Assign({rig.Bone("A", host::CreateSphere(1)), rig.Bone("B", host::CreateSphere(1)),
              rig.Bone("C", host::CreateSphere(1))});
  host::ChunkWriter writer;
  EXPECT_EQ(rig.mod->Save(&writer), IO_OK);
  ASSERT_TRUE(writer.Ok());
  const Bytes expected = {0x78, 0x93, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
  EXPECT_EQ(writer.Bytes(), expected);
}

TEST(ModifierSaveTest, WithoutBonesTheCountIsZeroAndLoadsAsAnEmptyList) {
  Rig rig;
  host::ChunkWriter writer;
  ASSERT_EQ(rig.mod->Save(&writer), IO_OK);
  EXPECT_EQ(writer.Bytes(), Record(1, 0));
  Loaded loaded = LoadRecord(writer.Bytes());
  EXPECT_EQ(loaded.result, IO_OK);
  EXPECT_EQ(loaded.mod->bones.Count(), 0);
  EXPECT_EQ(loaded.mod->flags, 0u) << "nothing to build for no bones";
}

// A stream whose every write fails: the result of writing the count is what Save answers.
struct FailingSave : ISave {
  void BeginChunk(USHORT) override {}
  void EndChunk() override {}
  IOResult Write(const void*, ULONG, ULONG* n) override {
    if (n != nullptr) *n = 0;
    return IO_ERROR;
  }
};

TEST(ModifierSaveTest, AFailedWriteIsReported) {
  Rig rig;
  FailingSave stream;
  EXPECT_NE(rig.mod->Save(&stream), IO_OK);
}

TEST(ModifierLoadTest, SizesTheListWithEmptyEntriesAndRequestsATable) {
  Loaded loaded = LoadRecord(Record(1, 3));
  ASSERT_EQ(loaded.result, IO_OK);
  ASSERT_EQ(loaded.mod->bones.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(loaded.mod->bones[i], nullptr);
  EXPECT_EQ(loaded.mod->NumRefs(), 4);
  EXPECT_EQ(loaded.mod->flags, RECOMPUTE_INFLUENCES);
  EXPECT_EQ(loaded.mod->weights, nullptr);
}

TEST(ModifierLoadTest, RestoredReferencesLandInTheirOwnEntries) {
  Rig rig;
  INode* a = rig.Bone("A", host::CreateSphere(1));
  INode* b = rig.Bone("B", host::CreateSphere(1));
  INode* c = rig.Bone("C", host::CreateSphere(1));
  const Bytes record = Record(1, 3);
  host::ChunkReader reader(record);
  ASSERT_EQ(rig.mod->Load(&reader), IO_OK);
  // The host restores by index, in whatever order it likes.
  rig.mod->MakeRefByID(FOREVER, 2, c);
  rig.mod->MakeRefByID(FOREVER, 0, a);
  rig.mod->MakeRefByID(FOREVER, 1, b);
  EXPECT_EQ(rig.Bones(), (std::vector<INode*>{a, b, c}));
  EXPECT_EQ(rig.mod->NumRefs(), 4);
}

TEST(ModifierLoadTest, TheLaterOfTwoChunksDecides) {
  Loaded loaded = LoadRecord(Concat({Record(1, 5), Record(1, 2)}));
  EXPECT_EQ(loaded.result, IO_OK);
  EXPECT_EQ(loaded.mod->bones.Count(), 2);
}

TEST(ModifierLoadTest, AnyVersionReadsTheSame) {
  for (int32_t version : {2, 0, -7, 1000}) {
    Loaded loaded = LoadRecord(Record(version, 4));
    EXPECT_EQ(loaded.result, IO_OK) << version;
    EXPECT_EQ(loaded.mod->bones.Count(), 4) << version;
  }
}

TEST(ModifierLoadTest, EachForeignChunkIsReportedOnceAndSkipped) {
  MessageCapture capture;
  Loaded loaded = LoadRecord(Concat({Chunk(0x1234, {1, 2, 3}), Record(1, 2), Chunk(0x9379, {})}));
  EXPECT_EQ(loaded.result, IO_OK);
  EXPECT_EQ(loaded.mod->bones.Count(), 2);
  ASSERT_EQ(capture.Count(), 2);
  for (const host::LoggedMessage& m : capture.Messages()) {
    EXPECT_EQ(m.caption, "Reading weirdness");
    EXPECT_EQ(m.text, "Hey, Ossivane wants to read a chunk that doesn't belong to it!");
  }
}

TEST(ModifierLoadTest, NoChunkLeavesAnEmptyList) {
  Loaded loaded = LoadRecord({});
  EXPECT_EQ(loaded.result, IO_OK);
  EXPECT_EQ(loaded.mod->bones.Count(), 0);
  EXPECT_EQ(loaded.mod->flags, 0u);
}

TEST(ModifierLoadTest, DamagedRecordsAreRefused) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes four;
  Put32(four, 1);
  Bytes seven = four;
  seven.insert(seven.end(), {3, 0, 0});
  const Case cases[] = {
      {"empty payload", Chunk(OSSIVANE_CHUNK_ID, {})},
      {"version only", Chunk(OSSIVANE_CHUNK_ID, four)},
      {"count cut short", Chunk(OSSIVANE_CHUNK_ID, seven)},
      {"negative count", Record(1, -1)},
      {"count of a damaged file", Record(1, 0x7FFFFFFF)},
      {"count beyond any sane rig", Record(1, OSSIVANE_MAX_LOADED_BONES + 1)},
  };
  for (const Case& c : cases) {
    Loaded loaded = LoadRecord(c.bytes);
    EXPECT_NE(loaded.result, IO_OK) << c.what;
  }
}

TEST(ModifierLoadTest, AChunkThatCannotBeOpenedEndsTheRecord) {
  Bytes bytes = Record(1, 2);
  bytes[2] = 0x40;  // the length now runs past the data
  Loaded loaded = LoadRecord(bytes);
  EXPECT_EQ(loaded.result, IO_OK) << "the stream says no chunk follows: the record simply ends";
  EXPECT_EQ(loaded.mod->bones.Count(), 0);
}

}  // namespace
