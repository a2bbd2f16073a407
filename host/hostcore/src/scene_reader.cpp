// Reading a scene file into records: the framing of the whole file first, then every record's parts,
// each checked for its size before a field of it is read, then the records as a whole, every handle
// they name and every chain of parents. Only records that pass all of it reach the builder.

#include <cstring>
#include <utility>

#include "hostcore/chunk_stream.h"
#include "scene_checksum.h"
#include "scene_fields.h"
#include "scene_parts.h"
#include "scene_records.h"

namespace host {
namespace scenefile {

namespace {

class RecordReader {
 public:
  RecordReader(const std::vector<unsigned char>& b, SceneRecords& out, std::string& e)
      : bytes(b), records(out.records), index(out.index), all(out), error(e) {}

  bool Read() {
    // Told apart before anything else: a file that does not even start as a scene file does.
    all.notASceneFile = bytes.size() < 2 || (bytes[0] | bytes[1] << 8) != kFileChunk;
    std::string framing;
    FramingFault fault;
    if (!ValidateFraming(bytes, &framing, &fault)) {
      all.faultAt = fault.offset;
      all.expected = fault.expected;
      return Fail(framing);
    }
    return ParseFile() && CheckRecords();
  }

 private:
  bool Fail(const std::string& what) {
    error = what;
    return false;
  }
  bool FailAt(size_t offset, const std::string& what) {
    all.faultAt = offset;
    return Fail(At(offset) + what);
  }
  // What the chunk reader found wrong, already worded with its offset.
  bool FailChunk(const ChunkReader& r) {
    all.faultAt = r.ErrorOffset();
    return Fail(r.Error());
  }

  // -------------------------------------------------------------------------------------------------
  // Parsing: records as plain data, every size checked

  bool ParseFile() {
    ChunkReader r(bytes);
    const IOResult first = r.OpenChunk();
    if (first == IO_END) return FailAt(0, "not a scene file: it is empty");
    if (first != IO_OK) return FailChunk(r);
    if (r.CurChunkID() != kFileChunk)
      return FailAt(0, "not a scene file: it starts with chunk " + Hex16(r.CurChunkID()) + ", not the file chunk " +
                           Hex16(kFileChunk));
    if (!r.CurChunkIsContainer()) return FailAt(0, "the file chunk holds bytes, not the scene's chunks");

    if (r.OpenChunk() != IO_OK || r.CurChunkID() != kHeaderChunk)
      return FailAt(r.CurChunkOffset(), "the file chunk does not start with the scene header");
    const size_t headerAt = r.CurChunkOffset();
    const size_t versionAt = r.CurPayloadOffset() + sizeof kMagic;
    const size_t headerSize = sizeof kMagic + 8;
    if (r.CurChunkIsContainer() || r.CurChunkLength() != headerSize ||
        std::memcmp(Payload(r), kMagic, sizeof kMagic) != 0) {
      all.notASceneFile = true;
      return FailAt(headerAt, "not a scene file: the header does not carry the scene file's signature");
    }
    FieldReader header(Payload(r) + sizeof kMagic, 8);
    const ULONG version = header.U32();
    const ULONG count = header.U32();
    if (version < kOldestVersion || version > kFormatVersion)
      return FailAt(headerAt, "format version " + std::to_string(version) + " is not one this host reads (it reads versions " +
                                  std::to_string(kOldestVersion) + " to " + std::to_string(kFormatVersion) + ")");
    // Before the header's count or anything else is believed: a damaged value must not be read as
    // though it had been written so.
    const bool checksummed = version >= 2;
    if (checksummed && !CheckChecksums()) return false;
    r.CloseChunk();

    bool afterHeader = true;
    for (;;) {
      const IOResult got = r.OpenChunk();
      if (got == IO_END) break;
      if (got != IO_OK) return FailChunk(r);
      if (r.CurChunkID() == kChecksumChunk) {
        // A file of a version without checksums that holds one has a damaged header: told as such, not
        // as a record of no kind where the checksum stands.
        if (!checksummed)
          return FailAt(versionAt, "the header's format version is " + std::to_string(version) +
                                       ", whose files hold no checksums, but a checksum chunk (" + Hex16(kChecksumChunk) +
                                       ") is at byte " + std::to_string(r.CurChunkOffset()) +
                                       ": the header's version is damaged");
        r.CloseChunk();
        continue;
      }
      if (afterHeader && r.CurChunkID() == kSceneDataChunk) {
        afterHeader = false;
        if (!ParseSceneData(r)) return false;
        r.CloseChunk();
        continue;
      }
      afterHeader = false;
      Record rec;
      rec.kind = r.CurChunkID();
      rec.offset = r.CurChunkOffset();
      if (!IsRecordKind(rec.kind)) return FailAt(rec.offset, "chunk " + Hex16(rec.kind) + " is no kind of record");
      if (!r.CurChunkIsContainer())
        return FailAt(rec.offset, std::string("the ") + KindName(rec.kind) + " record holds no parts");
      if (!ParseRecord(r, rec)) return false;
      r.CloseChunk();
      records.push_back(std::move(rec));
    }
    r.CloseChunk();
    if (r.OpenChunk() != IO_END) return FailAt(r.CurChunkOffset(), "data follows the end of the file chunk");
    if (count != records.size())
      return FailAt(headerAt, "the header announces " + std::to_string(count) + " records, the file holds " +
                                  std::to_string(records.size()));
    return true;
  }

  const unsigned char* Payload(const ChunkReader& r) const { return bytes.data() + r.CurPayloadOffset(); }

  // Version 2: every chunk of the file chunk's level is followed by the checksum of its bytes. The
  // framing is sound by now, so the walk only pairs chunks with their checksums.
  bool CheckChecksums() {
    ChunkReader r(bytes);
    r.OpenChunk();  // the file chunk
    for (;;) {
      if (r.OpenChunk() != IO_OK) break;
      const USHORT id = r.CurChunkID();
      const size_t at = r.CurChunkOffset();
      const size_t size = CHUNK_HEADER_SIZE + r.CurChunkLength();
      if (id == kChecksumChunk) return FailAt(at, "a checksum follows another checksum, not a chunk");
      r.CloseChunk();
      const std::string what = "chunk " + Hex16(id) + " from byte " + std::to_string(at);
      if (r.OpenChunk() != IO_OK || r.CurChunkID() != kChecksumChunk)
        return FailAt(at + size, what + " is not followed by its checksum");
      const size_t sumAt = r.CurChunkOffset();
      if (r.CurChunkIsContainer() || r.CurChunkLength() != kChecksumSize)
        return FailAt(sumAt, "the checksum of " + what + " holds " + std::to_string(r.CurChunkLength()) +
                                 " bytes, not " + std::to_string(kChecksumSize));
      const ULONG saved = FieldReader(Payload(r), kChecksumSize).U32();
      const ULONG now = ChunkChecksum(bytes.data() + at, size);
      if (saved != now)
        return FailAt(at, what + " (" + std::to_string(size) + " bytes) does not match its checksum at byte " +
                              std::to_string(sumAt) + " (" + Hex32(now) + " computed, " + Hex32(saved) +
                              " recorded): the file is damaged there");
      r.CloseChunk();
    }
    return true;
  }

  // The scene data chunk: every length checked against what is left before it is followed.
  bool ParseSceneData(ChunkReader& r) {
    const size_t at = r.CurChunkOffset();
    if (r.CurChunkIsContainer()) return FailAt(at, "the scene data chunk holds chunks where its values belong");
    const unsigned char* p = Payload(r);
    const size_t size = r.CurChunkLength();
    size_t used = 0;
    auto text = [&](std::string& out) {
      if (size - used < 4) return false;
      FieldReader length(p + used, 4);
      const size_t n = length.U32();
      used += 4;
      if (size - used < n) return false;
      out.assign(reinterpret_cast<const char*>(p + used), n);
      used += n;
      return true;
    };
    if (size < 4) return FailAt(at, "the scene data chunk is too short to hold its count");
    FieldReader count(p, 4);
    const ULONG n = count.U32();
    used = 4;
    for (ULONG i = 0; i < n; ++i) {
      std::string key, value;
      if (!text(key) || !text(value))
        return FailAt(at, "the scene data chunk ends inside entry " + std::to_string(i) + " of the " +
                              std::to_string(n) + " it announces");
      if (key.empty()) return FailAt(at, "entry " + std::to_string(i) + " of the scene data has no key");
      if (!all.data.emplace(std::move(key), std::move(value)).second)
        return FailAt(at, "the scene data holds a key twice (entry " + std::to_string(i) + ")");
    }
    if (used != size)
      return FailAt(at, "the scene data chunk holds " + std::to_string(size - used) + " bytes after its entries");
    return true;
  }

  bool ParseRecord(ChunkReader& r, Record& rec) {
    const std::string what = std::string("the ") + KindName(rec.kind) + " record";
    const std::vector<USHORT>& own = PartsOf(rec.kind);
    for (;;) {
      const IOResult got = r.OpenChunk();
      if (got == IO_END) break;
      if (got != IO_OK) return FailChunk(r);
      const USHORT id = r.CurChunkID();
      const size_t at = r.CurChunkOffset();
      bool known = false;
      for (USHORT p : own) known = known || p == id;
      if (!known) return FailAt(at, "chunk " + Hex16(id) + " does not belong in " + what);
      for (USHORT p : rec.parts)
        if (p == id) return FailAt(at, what + " holds chunk " + Hex16(id) + " twice");
      rec.parts.push_back(id);
      const PartRule* rule = FindPart(id);
      if (rule == nullptr) return FailAt(at, "chunk " + Hex16(id) + " is not understood");
      if (!rule->holdsChunks && r.CurChunkIsContainer())
        return FailAt(at, "chunk " + Hex16(id) + " of " + what + " holds chunks where its values belong");
      const std::string refused = ReadPart(*rule, Part{Payload(r), r.CurChunkLength(), at, r.CurPayloadOffset()}, rec);
      if (!refused.empty()) return FailAt(at, refused);
      r.CloseChunk();
    }
    for (USHORT p : own) {
      bool found = false;
      for (USHORT q : rec.parts) found = found || p == q;
      if (!found) return FailAt(rec.offset, what + " lacks its chunk " + Hex16(p));
    }
    return true;
  }

  // -------------------------------------------------------------------------------------------------
  // Checking: the records as a whole, before anything is created

  bool CheckRecords() {
    for (size_t i = 0; i < records.size(); ++i) {
      if (!index.emplace(records[i].handle, i).second)
        return FailAt(records[i].offset, "a second record has " + HandleText(records[i].handle));
    }
    for (const Record& rec : records) {
      const std::string what = std::string("the ") + KindName(rec.kind) + " record with " + HandleText(rec.handle);
      for (size_t i = 0; i < rec.refs.size(); ++i) {
        const ULONG h = rec.refs[i];
        if (h != kNoHandle && ByHandle(h) == nullptr)
          return FailAt(rec.refsOffset, "reference " + std::to_string(i) + " of " + what + " names " + HandleText(h) +
                                            ", which no record has");
      }
      switch (rec.kind) {
        case kNodeRecord:
          if (!CheckNode(rec, what)) return false;
          break;
        case kControllerRecord:
        case kMeshRecord:
        case kPrimitiveRecord:
        case kLightRecord:
        case kCameraRecord:
          for (ULONG h : rec.refs)
            if (h != kNoHandle) return FailAt(rec.refsOffset, what + " holds references, which its class has none of");
          break;
        default: break;
      }
      if (rec.kind == kMeshRecord && !CheckMesh(rec, what)) return false;
      if (rec.kind == kPrimitiveRecord && !CheckPrimitive(rec, what)) return false;
      if (rec.kind == kPluginRecord && rec.dataSize > 0 && !Container(rec.dataOffset))
        return FailAt(rec.dataOffset, "the data of " + what + " holds bytes, not the object's chunks");
    }
    return CheckHierarchy();
  }

  bool Container(size_t chunkOffset) const {
    FieldReader f(bytes.data() + chunkOffset + 2, 4);
    return (f.U32() & CHUNK_CONTAINER_BIT) != 0;
  }

  bool CheckNode(const Record& rec, const std::string& what) {
    if (rec.refs.size() < 2) return FailAt(rec.refsOffset, what + " holds fewer than the two references of a node");
    // A node without a controller has no transform: everything that places it would have nothing to
    // ask.
    if (rec.refs[0] == kNoHandle)
      return FailAt(rec.refsOffset, what + " has no transform controller: its reference 0 is empty");
    if (rec.modifierFlags.size() != rec.refs.size() - 2)
      return FailAt(rec.offset, what + " has " + std::to_string(rec.refs.size() - 2) + " modifier slots but " +
                                    std::to_string(rec.modifierFlags.size()) + " modifier states");
    if (rec.parent != kNoHandle) {
      const Record* p = ByHandle(rec.parent);
      if (p == nullptr || p->kind != kNodeRecord)
        return FailAt(rec.parentOffset,
                      "the parent of " + what + " is " + HandleText(rec.parent) + ", which is no node");
    }
    // The kinds that can fill a node's slots; plug-in objects are checked once they exist.
    for (size_t i = 0; i < rec.refs.size(); ++i) {
      const Record* t = ByHandle(rec.refs[i]);
      if (t == nullptr || t->kind == kPluginRecord) continue;
      const bool fits = i == 0   ? t->kind == kControllerRecord
                        : i == 1 ? (t->kind == kMeshRecord || t->kind == kPrimitiveRecord || t->kind == kLightRecord ||
                                    t->kind == kCameraRecord)
                                 : false;
      if (!fits)
        return FailAt(rec.refsOffset, "reference " + std::to_string(i) + " of " + what + " names a " +
                                          KindName(t->kind) + ", which cannot fill that slot of a node");
    }
    return true;
  }

  bool CheckMesh(const Record& rec, const std::string& what) {
    const size_t n = rec.mesh.verts.size();
    for (size_t i = 0; i < rec.mesh.faces.size(); ++i)
      for (int v : rec.mesh.faces[i].v)
        if (v < 0 || static_cast<size_t>(v) >= n)
          return FailAt(rec.facesOffset, "face " + std::to_string(i) + " of " + what + " names point " +
                                             std::to_string(v) + " of " + std::to_string(n));
    return true;
  }

  bool CheckPrimitive(const Record& rec, const std::string& what) {
    const PrimitiveLayout* layout = FindPrimitive(rec.sclass, rec.cid);
    if (layout == nullptr)
      return FailAt(rec.offset, what + " names " + ClassText(rec.cid) + ", which is no primitive of the host");
    if (rec.params.size() != static_cast<size_t>(layout->params))
      return FailAt(rec.paramsOffset, what + " holds " + std::to_string(rec.params.size()) +
                                          " parameters; its class has " + std::to_string(layout->params));
    if ((rec.primitiveFlags & ~kBlocklessFlag) != 0 ||
        ((rec.primitiveFlags & kBlocklessFlag) != 0 && rec.cid != Class_ID(SPHERE_CLASS_ID, 0)))
      return FailAt(rec.paramsOffset,
                    what + " carries flags " + Hex32(rec.primitiveFlags) + ", which its class has no use for");
    return true;
  }

  // Each node's chain of parents must end: walked once per node, with the nodes on the current walk
  // marked, so a loop is seen where it closes.
  bool CheckHierarchy() {
    std::map<ULONG, int> state;  // 1 on the current walk, 2 known to end
    for (const Record& rec : records) {
      if (rec.kind != kNodeRecord) continue;
      std::vector<ULONG> walk;
      ULONG h = rec.handle;
      while (h != kNoHandle && state[h] == 0) {
        state[h] = 1;
        walk.push_back(h);
        h = ByHandle(h)->parent;
      }
      if (h != kNoHandle && state[h] == 1) {
        const Record* loop = ByHandle(h);
        return FailAt(loop->parentOffset, "the node record with " + HandleText(h) + " is its own ancestor");
      }
      for (ULONG w : walk) state[w] = 2;
    }
    return true;
  }

  const Record* ByHandle(ULONG h) const { return all.ByHandle(h); }

  const std::vector<unsigned char>& bytes;
  std::vector<Record>& records;
  std::map<ULONG, size_t>& index;
  SceneRecords& all;
  std::string& error;
};

}  // namespace

bool ReadRecords(const std::vector<unsigned char>& bytes, SceneRecords& out, std::string& error) {
  return RecordReader(bytes, out, error).Read();
}

}  // namespace scenefile

SceneFileResult LoadSceneFromBytes(Scene& scene, const std::vector<unsigned char>& bytes,
                                   const ClassDirectory& directory) {
  SceneFileResult result;
  scenefile::SceneRecords records;
  result.ok = scenefile::ReadRecords(bytes, records, result.error) &&
              scenefile::BuildScene(records, bytes, directory, scene, result);
  if (!result.ok && result.faultAt == SceneFileResult::kNoFault) {
    result.faultAt = records.faultAt;
    result.expected = records.expected;
  }
  result.notASceneFile = !result.ok && records.notASceneFile;
  if (!result.ok) result.warnings.clear();
  return result;
}

}  // namespace host
