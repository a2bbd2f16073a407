// Meshes read from files through assimp (OBJ, FBX, glTF/GLB, DAE, PLY, STL and the rest of what it
// reads), as one triangle mesh in the file's own coordinates.
#pragma once

#include <string>

#include "hostcore/mesh.h"

namespace app {

// Reads every mesh of the file, with its place in the file's node hierarchy applied, into one mesh.
// Points that the file shares between faces stay shared, so the deformation moves them once.
// Polygons are split into triangles; points and lines are left out. False, with the reason in error,
// when the file cannot be read or holds no triangle.
bool ReadMeshFile(const std::string& path, host::Mesh& mesh, std::string& error);

}  // namespace app
