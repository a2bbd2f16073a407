#include "inputs/scene_load.h"

#include <memory>

#include "base/input_file.h"
#include "hostcore/scene_file.h"
#include "inputs/mesh_record.h"

namespace app {

namespace {

// A scene file that was refused for what it holds, in a user's words first: where the file is damaged
// (or cut short: from the bytes alone there is no telling) and what should have been there, then the
// reader's own account.
std::string SceneFileFault(const std::string& path, const host::SceneFileResult& r) {
  if (r.notASceneFile) return path + ": is not a scene file (" + r.error + ")";
  if (r.faultAt == host::SceneFileResult::kNoFault) return path + ": " + r.error;
  std::string line = path + ": the scene file is damaged or truncated at byte " + std::to_string(r.faultAt);
  if (!r.expected.empty()) line += ": expected " + r.expected;
  return line + " (" + r.error + ")";
}

}  // namespace

bool LoadSceneFile(const std::string& path, const host::ClassDirectory& directory,
                   const std::optional<FrameRange>& told, LoadedScene& out, std::string& error) {
  const InputCheck check = CheckInput(path);
  if (!check.Ok()) {
    error = path + ": " + check.what;
    return false;
  }
  const host::SceneFileResult loaded = host::LoadScene(out.scene, path, directory);
  if (!loaded.ok && loaded.faultAt == host::SceneFileResult::kNoFault &&
      loaded.error.find("out of memory") != std::string::npos) {
    out.outOfMemory = true;
    error = path + ": out of memory while loading the scene (" + loaded.error + ")";
    return false;
  }
  if (!loaded.ok) {
    error = SceneFileFault(path, loaded);
    return false;
  }
  out.warnings = loaded.warnings;
  if (!FindRig(out.scene, out.rig, error)) {
    error = path + ": " + error;
    return false;
  }
  // The frames the saving run sampled; a scene saved without them (by another host) samples its keys.
  out.frames = told ? *told : KeySpan(out.scene);
  const std::string* saved = out.scene.FindData(kFramesKey);
  if (!told && saved != nullptr && !ParseFrameRange(*saved, out.frames, error)) {
    error = path + ": the sampled frames the scene file keeps (" + std::string(kFramesKey) + ") are damaged: " + error;
    return false;
  }
  // The skin's attributes and materials, which the host's mesh does not hold, from the mesh file the
  // saving run read, when it is still that file; else the scene's mesh alone, as for a scene file
  // saved without the record. A damaged record is refused whole: nothing of it is used.
  std::vector<MeshFileEntry> entries;
  std::string why;
  if (!ReadMeshFilesRecord(out.scene, path, entries, why)) {
    error = path + ": the mesh files the scene file keeps (" + std::string(kMeshFilesKey) + ") are damaged: " + why;
    return false;
  }
  const std::string skin = out.rig.skin->GetName();
  for (const MeshFileEntry& entry : entries) {
    if (entry.node != skin) continue;
    auto* geom = dynamic_cast<host::HostGeom*>(out.rig.skin->GetObjectRef());
    Asset asset;
    std::vector<std::string> warnings;
    if (geom == nullptr) {
      why = "the node holds no host mesh";
    } else if (ReadRecordedAsset(entry, geom->GetMesh(0), asset, warnings, why)) {
      for (const std::string& w : warnings) out.warnings.push_back("the mesh file " + entry.file + ": " + w);
      out.rig.asset = std::make_shared<const Asset>(std::move(asset));
      continue;
    }
    out.warnings.push_back("the normals, texture coordinates, colours and materials of \"" + skin +
                           "\" are not read again, only its points and faces: " + why);
  }
  return true;
}

}  // namespace app
