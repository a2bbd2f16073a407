// `load`'s reading of a scene file, before anything is sampled: the path checked, the file loaded
// through hostcore, the rig found in it and the frames to sample. The program and its fuzz target run
// this same code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hostcore/class_directory.h"
#include "hostcore/scene.h"
#include "inputs/rig.h"
#include "model/frame_range.h"

namespace app {

// A loaded scene and what `load` samples of it. The rig points into the scene, so it stays where it
// was made.
struct LoadedScene {
  host::Scene scene;
  Rig rig;
  FrameRange frames;
  std::vector<std::string> warnings;  // the loader's, each to be shown after the path, kept on failure too
  // The load failed for want of memory, not for anything in the file.
  bool outOfMemory = false;
};

// Loads the scene file at path into out, finds its rig and the frames to sample: told, else those the
// file keeps, else the span of its keys. The skin's asset is read again from the mesh file the saving
// run recorded (mesh_record.h) when that file is unchanged; when it is not, a warning says why and
// the rig has none. False with the one line that says why (naming the path), for a file that is no
// readable scene file, is damaged (its recorded frames or mesh files included), or holds no rig: a
// bad input; or, with outOfMemory set, when the host had no room for what a sound record describes.
bool LoadSceneFile(const std::string& path, const host::ClassDirectory& directory,
                   const std::optional<FrameRange>& told, LoadedScene& out, std::string& error);

}  // namespace app
