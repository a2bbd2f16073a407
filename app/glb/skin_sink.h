// The skinned glTF binary (skin_document.h) as an output of the frame stream, or the bake where a skin
// cannot show what the module does.
//
// Everything the file holds is known before the first frame: the rest mesh at frame 0, the module's
// weights (measured through it, weight_probe.h) and the bones' transforms. The first pass proves it:
// each frame is rebuilt from the file's own floats as a client computes it and compared with the
// module's (SkinProof); a skin further than kSkinTolerance from any frame stops the run, so nothing is
// put in place. The second pass only streams the file, which does not depend on the frames.
//
// The bake (GlbSink, its plain floats) is written instead, with one line saying why, where the
// weights could not be measured, a point has no weight, or a bone's motion at a sampled frame is not a
// translation, rotation and scale.
#pragma once

#include <memory>
#include <string>

#include "base/workers.h"
#include "glb/glb_sink.h"
#include "glb/skin_document.h"
#include "glb/skin_rig.h"
#include "glb/streamed_file.h"
#include "model/bone_weights.h"
#include "stream/frame_sink.h"

namespace app {

class SkinSink : public FrameSink {
 public:
  // weights: the module's, as measured (or why they are not known). influences: the most a point
  // keeps (--influences), 0 for every one. workers share out the proof (none: the calling thread).
  SkinSink(OutputWriter writer, std::string fileName, BoneWeights weights, int influences = 0,
           Workers* workers = nullptr);

  // Where it falls back, the bake's: which plans its targets, normals included, in the first pass.
  bool SurveysNormals() const override { return !prepared || !skinned; }
  bool AddsNormals() const override { return !skinned; }
  bool Survey(const RunInfo& info, const Frame& frame, std::string& error) override;
  bool Begin(const RunInfo& info, std::string& error) override;
  bool Add(const Frame& frame, std::string& error) override;
  bool End(std::string& error) override;

  // Makes everything the file holds from info (which need not know the frames' bounds yet) and decides
  // whether it is the skin: before the first pass, so that the pass's pace is the frames' own (Survey
  // does it at its first frame where nobody did).
  void Prepare(const RunInfo& info);
  // Whether the file is the skin (else the bake), once prepared.
  bool Skinned() const { return skinned; }
  // The line the run's summary gives: the skin and its proof, or why the file is the bake.
  std::string Note() const;

 private:
  OutputWriter writer;
  std::string fileName;
  BoneWeights weights;
  int influences;
  Workers* workers;
  bool prepared = false, skinned = false;
  std::string bakeWhy;
  GlbSink bake;
  SkinInfluences inf;
  SkinBind bind;
  SkinAnimation anim;
  std::unique_ptr<SkinProof> proof;
  SkinnedRig rig;
  SkinnedFile file;
  // Last, so that an unfinished file is abandoned while everything its thread reads still stands.
  std::unique_ptr<StreamedFile> stream;
};

}  // namespace app
