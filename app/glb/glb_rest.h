// The rest mesh of a run's glTF binary as the bake lays it out, for a document that shows the skin by
// other means (skin_document.h): the same materials, images, attributes and faces, byte for byte, so
// that every glTF binary the program writes carries the asset the same way.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <string>

#include "glb/glb_document.h"

namespace app {

// Fills m with the materials (their images embedded) and one mesh, named info.name, of one primitive
// per part (PrimitiveParts) holding info.rest, info.restNormals, the texture coordinate and colour
// sets and the faces; doc gets the pieces that write their bytes (each view on the next four-byte
// boundary from the buffer's start), the parts and their shape. bytes: where the buffer's next view
// may start. m has no node, scene or buffer yet.
void MakeGlbRest(const RunInfo& info, tinygltf::Model& m, GlbDocument& doc, uint64_t& bytes);

}  // namespace app
