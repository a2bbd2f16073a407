// The skinned glTF binary (NAME.glb by default): the rest mesh at frame 0 as the bake writes it (its
// materials, images, attributes and faces, glb_rest.h), each primitive's JOINTS_n and WEIGHTS_n sets
// of four (skin_rig.h; weights as 32-bit floats), one node per bone under a root node that stays at the
// identity, the skin's inverse bind matrices, and one animation "skin" whose channels move every joint
// by translation, rotation and scale (LINEAR) at each sampled frame.
//
// Times: sampled frame k of FIRST:LAST:STEP is at STEP * k / 30 seconds, counted from the first
// sampled frame, as in the bake; the animation's extras say which frames those are
// ({"frames": {"first": FIRST, "last": LAST, "step": STEP}}), so that the files of consecutive frame
// ranges of one shot can be joined.
//
// A file is two parts: the rig (the JSON without "buffers" and "animations", and the buffer's bytes up
// to the animation's, which depend on nothing but the rig at frame 0) and the animation (the last of
// the accessors and views, and of the buffer). The same code finishes a run's file and a merged one
// from a rig and an animation, so that a merge of ranges is byte for byte the run over all of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "glb/glb_document.h"
#include "glb/skin_rig.h"

namespace app {

struct SkinnedRig {
  std::string json;                  // the rig's JSON text
  uint64_t bytes = 0;                // the rig's part of the buffer, ending on a four-byte boundary
  std::vector<GlbPiece> pieces;      // a run's: what writes that part, in buffer order
  std::shared_ptr<const void> keep;  // what the pieces read beside the run's info
};

// The rig of a run's skinned file. info (its bind points as the rest mesh), influences and bind must
// outlive the pieces.
void MakeSkinnedRig(const RunInfo& info, const SkinInfluences& influences, const SkinBind& bind, SkinnedRig& rig);

// A whole file: its JSON and the animation's bytes, which follow the rig's in the buffer. False, with
// error, when it would be larger than a glTF binary can be.
struct SkinnedFile {
  std::string json;
  std::vector<unsigned char> animation;
  uint64_t binBytes = 0;
  FrameRange frames;  // the animation's
};
bool FinishSkinned(const SkinnedRig& rig, const SkinAnimation& anim, SkinnedFile& file, std::string& error);

// Writes a finished file: the container, the rig's part (writeRig), the animation, the padding.
bool WriteSkinned(host::FileSink& sink, const SkinnedFile& file, uint64_t rigBytes,
                  const std::function<bool(host::FileSink&)>& writeRig);

// A skinned file read back: its rig (json and bytes) and its animation's poses. False, with why (to
// follow the file's name), where the bytes are not a whole skinned glTF binary of this program: not a
// glTF binary, truncated or damaged, a bake, another program's.
struct SkinnedPart {
  SkinnedRig rig;
  uint64_t rigOffset = 0;  // where the rig's bytes start in the file
  SkinAnimation anim;
};
bool ReadSkinned(const std::string& bytes, SkinnedPart& part, std::string& why);

// Skinned files of consecutive frame ranges of one rig, in any order, joined into the file of one run
// over all of them: the rig of the first range, the poses of every range in frame order. names: the
// files' names, for errors; bytes: their contents. rig: which of them gives the rig's bytes (at
// parts' rigOffset, rigs' bytes long). False, with error naming the file at fault (one line), where a
// file is not a whole skinned file, holds another rig than the first range's, is sampled at another
// step, or leaves a gap or overlaps another.
bool MergeSkinned(const std::vector<std::string>& names, const std::vector<std::string>& bytes, SkinnedFile& merged,
                  SkinnedPart& rig, size_t& rigFile, std::string& error);

}  // namespace app
