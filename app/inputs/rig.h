// The host side of a rig: loading the plug-ins, building a described scene, applying the modifier
// and assigning its bones through its panel, as a person at the host would.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostcore/class_directory.h"
#include "hostcore/plugins.h"
#include "hostcore/scene.h"
#include "inputs/description.h"

namespace app {

// The plug-ins of one folder, loaded once for the run.
class PluginSet {
 public:
  explicit PluginSet(const std::string& folder);
  const host::ClassDirectory& Directory() const { return directory; }
  const host::PluginLoader& Loader() const { return loader; }
  // The world-space modifier class of that name, or none.
  const host::ClassEntry* FindModifier(const std::string& className) const;
  // Names of the world-space modifier classes, for an error message.
  std::string ModifierNames() const;

 private:
  host::ClassDirectory directory;
  host::PluginLoader loader{directory};
};

// A deformed node and the nodes that drive it, as the host sees them in a scene.
struct Rig {
  host::Node* skin = nullptr;
  Modifier* modifier = nullptr;
  std::vector<host::Node*> bones;
  // The skin's mesh file's record (attributes, materials), aligned with its points; none for a
  // generated mesh, or for a loaded scene whose mesh file could not be read again (scene_load.h).
  std::shared_ptr<const Asset> asset;
};

// Opens modifier's panel (the modifier of class className, applied to a node of scene), presses "Assign
// Ossivane", answers the select-by-name dialog with names and closes the panel, as a person would. The
// panel's time is frame 0: where the bones stand then is the rest pose. False, with the reason, when
// the panel has no assign button or the dialog could not be answered.
bool AssignBones(host::Scene& scene, Modifier& modifier, const std::string& className,
                 const std::vector<std::string>& names, std::string& error);

// Builds the described nodes into scene (which must be empty), applies the modifier of class entry to
// the skin node and assigns the bones through its panel (AssignBones). False, with the reason, when
// the panel is not what the host expects or the dialog could not be answered.
bool BuildRig(const SceneDescription& desc, const host::ClassEntry& entry, host::Scene& scene, Rig& rig,
              std::string& error);

// The rig in a loaded scene: the first node (in scene order) with a world-space modifier, and the
// nodes that modifier references, in reference order. False when no node has a modifier.
bool FindRig(host::Scene& scene, Rig& rig, std::string& error);

// The frames from the earliest to the latest key of every node, one by one (frame 0 alone when no
// node has keys): the default sampling, the same for a description and for a scene file.
FrameRange KeySpan(const host::Scene& scene);
// The same from a description's keys, which are the built scene's: known before the scene is built.
FrameRange KeySpan(const SceneDescription& desc);

}  // namespace app
