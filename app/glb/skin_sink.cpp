/*
 * Turns measured bone weights into a skinned glTF file, or passes the run on to an inner GlbSink
 * when Prepare finds a reason against the skin. Prepare sets skinned, and Survey, Begin, Add and
 * End branch on it, so it must be settled before Begin and stay put afterwards. On the skin path
 * the frames serve only Survey's check: Begin queues the complete file on the stream's thread, Add
 * has nothing to do, and End waits for the result.
 */
#include "glb/skin_sink.h"

#include <cstdio>

namespace app {

namespace {

// Two significant digits: 0.000123 becomes 0.00012.
std::string Ratio(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", v);
  return text;
}

}  // namespace

// writer and fileName are copied into the members, not moved, because bake's initialiser reads the
// same parameters again.
SkinSink::SkinSink(OutputWriter writer, std::string fileName, BoneWeights weights, int influences, Workers* workers)
    : writer(writer),
      fileName(fileName),
      weights(std::move(weights)),
      influences(influences),
      workers(workers),
      bake(writer, fileName, /*compact=*/false, workers) {}

void SkinSink::Prepare(const RunInfo& info) {
  prepared = true;
  skinned = false;
  // A return before the last line leaves skinned false, which selects the bake; bakeWhy carries
  // the reason to Note.
  if (!weights.Known()) {
    bakeWhy = "the module's weights could not be measured (" + weights.missing + ")";
    return;
  }
  if (weights.points != BindPoints(info).size() || static_cast<size_t>(weights.bones) != info.bonesAtZero.size()) {
    bakeWhy = "the module's weights were measured on another mesh or other bones";
    return;
  }
  // A joint's number is 16 bits at most in a glTF file.
  if (weights.bones > 65536) {
    bakeWhy = "a glTF skin numbers at most 65536 joints, the rig has " + std::to_string(weights.bones) + " bones";
    return;
  }
  if (!MakeInfluences(weights, influences, inf, bakeWhy) || !MakeJoints(info, bind, anim, bakeWhy)) return;
  // The module's own weights stay only where the file keeps fewer, for the error that causes.
  const bool fewer = inf.most < inf.mostOfAll;
  if (!fewer) weights = BoneWeights::Unknown("they are in the skin");
  // When influences were dropped, proof gets the address of the member weights, which has to stay
  // as it is from here on.
  proof = std::make_unique<SkinProof>(info, BindPoints(info), inf, bind, anim, fewer ? &weights : nullptr);
  skinned = true;
}

bool SkinSink::Survey(const RunInfo& info, const Frame& frame, std::string& error) {
  if (!prepared) Prepare(info);
  if (!skinned) return bake.Survey(info, frame, error);
  proof->Check(frame.k, *frame.points, workers);
  // Judged once, at the last frame: of 10 frames that is k = 9. Negating <= also refuses an error
  // that is NaN, which a plain > would let through.
  if (frame.k + 1 == info.frames.Count() && !(proof->Error() <= kSkinTolerance)) {
    error = "frame " + std::to_string(proof->ErrorFrame()) + ": the skinned " + fileName + " would put a point " +
            Ratio(proof->Error()) + " of the mesh's size from where the modifier puts it " + "(more than " +
            Ratio(kSkinTolerance) + "); nothing was written";
    return false;
  }
  return true;
}

bool SkinSink::Begin(const RunInfo& info, std::string& error) {
  if (!skinned) return bake.Begin(info, error);
  MakeSkinnedRig(info, inf, bind, rig);
  if (!FinishSkinned(rig, anim, file, error)) return false;
  stream = std::make_unique<StreamedFile>();
  // The lambdas run on the stream's thread, possibly after Begin has returned, and read file and
  // rig through this; neither may change until End.
  stream->Open(writer, fileName, [this](host::FileSink& sink) {
    return WriteSkinned(sink, file, rig.bytes, [this](host::FileSink& s) {
      static const unsigned char zeros[4] = {0, 0, 0, 0};
      uint64_t at = 0;
      // zeros holds four bytes, so pieces must come in ascending offset with gaps of at most four.
      // A piece ending at 10 before one at 12 gets two bytes of padding.
      for (const GlbPiece& p : rig.pieces) {
        if (!s.Write(zeros, p.offset - at) || !p.write(s)) return false;
        at = p.offset + p.bytes;
      }
      return s.Write(zeros, rig.bytes - at);
    });
  });
  return true;
}

bool SkinSink::Add(const Frame& frame, std::string& error) { return skinned ? true : bake.Add(frame, error); }

bool SkinSink::End(std::string& error) {
  if (!skinned) return bake.End(error);
  // The head wrote everything, so the tail adds nothing; a failure on the writer's thread is first
  // reported here.
  return stream->Close([](host::FileSink&) { return true; }, error);
}

std::string SkinSink::Note() const {
  if (!skinned) return fileName + " is the bake, not a skin: " + bakeWhy;
  std::string line = fileName + ": skinned, " + std::to_string(anim.joints) + " joint" + (anim.joints == 1 ? "" : "s") +
                     ", up to " + std::to_string(inf.most) + " influence" + (inf.most == 1 ? "" : "s") +
                     " a point; every frame within " + Ratio(proof->Error()) + " of the mesh's size";
  if (inf.most < inf.mostOfAll)
    line += "; keeping " + std::to_string(inf.most) + " of up to " + std::to_string(inf.mostOfAll) +
            " influences moves points by up to " + Ratio(proof->InfluenceError()) + " of the mesh's size";
  return line;
}

}  // namespace app
