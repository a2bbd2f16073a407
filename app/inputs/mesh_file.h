// Meshes read from files through assimp (OBJ, FBX, glTF/GLB, DAE, PLY, STL and the rest of what it
// reads): one host mesh in the host's z-up axes, and the asset record of its attributes and materials.
//
// The file's up axis, unless the description names one: an FBX file's axis metadata; a Collada file's
// <up_axis> (as assimp's importer reports it); STL z-up, as 3D printing and CAD tools write it; every
// other format y-up: glTF by definition, OBJ and PLY by the habit of the tools that write them, and
// the formats that assimp itself turns to y-up as it reads them (3DS, Blender and others). The file's
// units are kept: one unit of the file is one unit of the host.
#pragma once

#include <string>
#include <vector>

#include "hostcore/mesh.h"
#include "model/asset.h"

namespace app {

struct MeshFile {
  host::Mesh mesh;
  Asset asset;
  std::vector<std::string> warnings;  // what was left out (textures that cannot be had), one line each
};

// Reads every mesh of the file, each placed by the file's node hierarchy, into one mesh: a file of
// several meshes or nodes is one skin. Its parts, one per material, follow one another. Points that
// the file shares between faces stay shared; points it splits (for a seam or a hard edge) stay split.
// Polygons are split into triangles; points and lines are left out. False, with the reason in error
// (one line, in the program's words, assimp's after them), when the file cannot be read or holds no
// triangle.
bool ReadMeshFile(const std::string& path, UpAxis up, MeshFile& out, std::string& error);

}  // namespace app
