// Scene descriptions: the JSON file a rigger writes to say what to build, animate and sample. The
// format is documented in the README ("Scene description").
//
// A description is read and checked in full before anything is built: every node, key, object and
// name, the mesh files it names are read, and the transforms the module will use are computed and
// checked (see transforms.h). What is wrong is reported once, by file, place in the
// file (a JSON path such as nodes[2].keys[0].position) and what is wrong there.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostcore/mesh.h"
#include "inputs/mesh_file.h"
#include "model/asset.h"
#include "model/frame_range.h"
#include "sdk/point3.h"
#include "sdk/quat.h"

namespace app {

struct KeyDesc {
  TimeValue t = 0;
  std::optional<Point3> position;
  std::optional<Quat> rotation;
  std::optional<Point3> scale;
};

enum class ObjectKind { None, MeshFile, Tube, Grid, UVSphere, Sphere, GeoSphere, Cylinder, Box, Light, Camera };

struct ObjectDesc {
  ObjectKind kind = ObjectKind::None;
  // The dimensions, in the order the README lists them for the kind.
  float size[3] = {0.0f, 0.0f, 0.0f};
  int count[2] = {0, 0};
  std::string file;  // the mesh file as resolved against the description's folder
  UpAxis up = UpAxis::FromFile;        // the mesh file's up axis, as the description gives it
  host::Mesh mesh;                     // a mesh file's contents, in the host's axes
  std::shared_ptr<const Asset> asset;  // and the attributes and materials of its points
};

struct NodeDesc {
  size_t index = 0;  // its place in the description's nodes, for messages
  std::string name;
  std::string parent;  // empty at the top level
  ObjectDesc object;
  std::vector<KeyDesc> keys;
};

struct ModifierDesc {
  std::string className;
  std::string node;
  std::vector<std::string> bones;
};

struct SceneDescription {
  std::string name;  // the scene's name: the outputs are named after it
  std::optional<FrameRange> frames;  // none: the span of the keys (see KeySpan)
  std::vector<NodeDesc> nodes;  // parents come before their children
  ModifierDesc modifier;
  // What reading it left out without refusing it (a mesh file's texture that cannot be had), each
  // line naming the file and the place in it.
  std::vector<std::string> warnings;
};

struct DescriptionError {
  std::string file;
  std::string where;  // the JSON path; empty for the file as a whole
  std::string what;
  std::string Message() const { return file + (where.empty() ? "" : ": " + where) + ": " + what; }
};

// Reads and checks the description at path. On failure, error says what and where.
bool ReadDescription(const std::string& path, SceneDescription& out, DescriptionError& error);

}  // namespace app
