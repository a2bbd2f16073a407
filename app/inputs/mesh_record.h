// The record a saved scene keeps of the mesh files its run read, so that `load` gives back what the
// run wrote: the host's mesh holds positions and triangles only, and the rest of what the file gives
// (normals, texture coordinates, colours, materials and their images) is read from the same file
// again, when it is still the same file.
//
// Each entry names the node whose object the file made, the file's path relative to the scene file's
// folder, the up axis it was read with, its size and the SHA-256 of its bytes (OpenSSL's libcrypto,
// which the program links already). A size and a cryptographic hash both unchanged say the bytes are
// the ones the run read; a weaker checksum could be fooled by a file edited to match it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hostcore/mesh.h"
#include "hostcore/scene.h"
#include "model/asset.h"

namespace app {

// The scene data under which a saved scene keeps the record, as a JSON array of entries.
constexpr const char* kMeshFilesKey = "ossivane-host.mesh-files";

struct MeshFileEntry {
  std::string node;
  std::string file;  // as saved: relative to the scene file's folder (or absolute); once loaded, as opened
  UpAxis up = UpAxis::FromFile;
  uint64_t bytes = 0;
  std::string sha256;
};

// The size and SHA-256 of the regular file at path. False, with why (one line), when it cannot be read.
bool HashFile(const std::string& path, uint64_t& bytes, std::string& sha256, std::string& why);

// The record as the scene data keeps it, and read back: false, with why, for text that is no such
// record (not JSON, an entry without its fields or with fields of the wrong kind, a hash that is not
// 64 hex digits, a node named twice).
std::string FormatMeshFiles(const std::vector<MeshFileEntry>& entries);
bool ParseMeshFiles(const std::string& text, std::vector<MeshFileEntry>& entries, std::string& why);

// What a run saves into a scene file in folder: the record the scene holds (its paths as the program
// opens them, as `load` leaves them), with the skin's entry made from the skin's asset (when it was
// read from a file), each path relative to folder. Empty when there is nothing to record.
std::string MeshFilesForSave(const host::Scene& scene, const std::string& skin, const Asset* asset,
                             const std::filesystem::path& folder);

// `load`'s side, for the scene file at scenePath: the record's paths are made as the program opens
// them, in entries and in the scene's data (so that a run saves them relative to its own folder).
// False, with why, when the record is damaged; true with no entries when the scene holds none.
bool ReadMeshFilesRecord(host::Scene& scene, const std::string& scenePath, std::vector<MeshFileEntry>& entries,
                         std::string& why);

// The asset of entry's file read again, when it is the file the run read (same size and hash) and it
// still gives mesh's points and faces. False, with why (one line, naming the file), when it was moved,
// changed, cannot be read, or no longer gives that mesh. warnings: the reader's own (textures left out).
bool ReadRecordedAsset(const MeshFileEntry& entry, const host::Mesh& mesh, Asset& asset,
                       std::vector<std::string>& warnings, std::string& why);

}  // namespace app
