/*
 * Records, in a scene's data, which mesh files its objects came from, and reads such a file again
 * only while it still matches. On saving, MeshFilesForSave merges the entries the scene holds with
 * the skin's own and rewrites their paths for the target folder. On loading, ReadMeshFilesRecord
 * parses the entries and puts openable paths back into the scene, which is the form the next save
 * expects. ReadRecordedAsset then tests one entry's file by size, hash and resulting mesh before
 * handing out its asset. Failures are returned as false with a reason.
 */
#include "inputs/mesh_record.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "base/input_file.h"
#include "inputs/mesh_file.h"

namespace app {

namespace {

using nlohmann::json;

const char* UpName(UpAxis up) { return up == UpAxis::Y ? "y" : up == UpAxis::Z ? "z" : "file"; }

// Upper-case digits are refused because hashes are compared as plain strings and HashFile writes
// them in lower case: an "AB" would never equal its "ab".
bool IsHash(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A path as the program opens it, from one relative to folder.
std::string Resolved(const std::string& file, const std::filesystem::path& folder) {
  // Normalising folds ".." by text alone: "../m/x.obj" in folder "/a/scenes" becomes "/a/m/x.obj".
  // An absolute path ignores folder.
  const std::filesystem::path p(file);
  return (p.is_absolute() ? p : folder / p).lexically_normal().string();
}

// A path the program opens, relative to folder: both as the system finds them (through links), so
// that the folder's own links do not lead the relative path astray; absolute when it cannot be.
std::string RelativeTo(const std::string& file, const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec).lexically_normal();
  if (ec) return file;
  // An empty folder, which is what parent_path gives for a bare file name, means the current
  // directory. The result is empty when no relative path exists, and the absolute one is used
  // then.
  const std::filesystem::path relative = std::filesystem::relative(absolute, folder.empty() ? "." : folder, ec);
  return ec || relative.empty() ? absolute.generic_string() : relative.generic_string();
}

}  // namespace

bool HashFile(const std::string& path, uint64_t& bytes, std::string& sha256, std::string& why) {
  const InputCheck check = CheckInput(path);
  if (!check.Ok()) {
    why = check.what;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "it cannot be opened";
    return false;
  }
  const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (ctx == nullptr || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    why = "the SHA-256 digest is not to be had from libcrypto";
    return false;
  }
  std::vector<char> chunk(1u << 16);
  // Set only once the file and the digest are ready, so an earlier failure leaves the caller's
  // count alone; sha256 is written only on success.
  bytes = 0;
  // The last read usually falls short and ends the loop, yet its bytes still count, so gcount is
  // used before the stream is tested again. A file of 70000 bytes gives reads of 65536 and 4464;
  // an empty file gives one read of 0 and the digest of no bytes.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto n = static_cast<size_t>(in.gcount());
    if (n > 0 && EVP_DigestUpdate(ctx.get(), chunk.data(), n) != 1) {
      why = "the SHA-256 digest failed";
      return false;
    }
    bytes += n;
  }
  // Reaching the end also sets the fail bit, so only bad() tells a read error from a normal
  // finish.
  if (in.bad()) {
    why = "it cannot be read";
    return false;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 || length != 32) {
    why = "the SHA-256 digest failed";
    return false;
  }
  sha256.clear();
  // Two digits and the closing zero. The padding matters: byte 10 must give "0a", or the text
  // would fall short of the 64 digits IsHash asks for.
  char hex[3];
  for (unsigned i = 0; i < length; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    sha256 += hex;
  }
  return true;
}

std::string FormatMeshFiles(const std::vector<MeshFileEntry>& entries) {
  // Started as an array so that no entries give "[]"; a default json value would be written as
  // null, which ParseMeshFiles refuses.
  json a = json::array();
  for (const MeshFileEntry& e : entries)
    a.push_back({{"node", e.node}, {"file", e.file}, {"up", UpName(e.up)}, {"bytes", e.bytes}, {"sha256", e.sha256}});
  // Names and paths are kept as they are, in whatever bytes they have: the record is read back by
  // this program alone.
  return a.dump(-1, ' ', false, json::error_handler_t::replace);
}

// On failure entries still holds those read before the bad one, so a caller must not use them.
bool ParseMeshFiles(const std::string& text, std::vector<MeshFileEntry>& entries, std::string& why) {
  entries.clear();
  // The false turns exceptions off: malformed text comes back as a discarded value.
  const json a = json::parse(text, nullptr, false);
  if (a.is_discarded() || !a.is_array()) {
    why = "it is not a JSON array";
    return false;
  }
  std::set<std::string> nodes;
  for (size_t i = 0; i < a.size(); ++i) {
    const json& e = a[i];
    const std::string at = "entry " + std::to_string(i) + ": ";
    // Five members, together with the five lookups below, mean exactly the known fields. A field
    // added to FormatMeshFiles must be counted here too.
    if (!e.is_object() || e.size() != 5) {
      why = at + "expected an object of node, file, up, bytes and sha256";
      return false;
    }
    MeshFileEntry out;
    auto text = [&](const char* key, std::string& value) {
      const auto it = e.find(key);
      if (it == e.end() || !it->is_string()) return false;
      value = it->get<std::string>();
      return true;
    };
    std::string up;
    const auto bytes = e.find("bytes");
    // A count of 12 passes, but -12 and 12.0 are not unsigned numbers and are refused.
    if (!text("node", out.node) || !text("file", out.file) || !text("up", up) || !text("sha256", out.sha256) ||
        bytes == e.end() || !bytes->is_number_unsigned()) {
      why = at + "expected node, file, up and sha256 as strings and bytes as a count";
      return false;
    }
    out.bytes = bytes->get<uint64_t>();
    if (up != "file" && up != "y" && up != "z") {
      why = at + "the up axis is \"file\", \"y\" or \"z\", not \"" + up + "\"";
      return false;
    }
    out.up = up == "y" ? UpAxis::Y : up == "z" ? UpAxis::Z : UpAxis::FromFile;
    // A JSON string can carry a zero character, at which a system call would end the path and so
    // open a different file from the one named.
    if (out.node.empty() || out.file.empty() || out.file.find('\0') != std::string::npos) {
      why = at + "the node or the file is not named";
      return false;
    }
    if (!IsHash(out.sha256)) {
      why = at + "the SHA-256 is not 64 lower-case hex digits";
      return false;
    }
    if (!nodes.insert(out.node).second) {
      why = at + "the node \"" + out.node + "\" has an entry already";
      return false;
    }
    entries.push_back(std::move(out));
  }
  return true;
}

std::string MeshFilesForSave(const host::Scene& scene, const std::string& skin, const Asset* asset,
                             const std::filesystem::path& folder) {
  std::vector<MeshFileEntry> entries;
  // This reason is dropped: an unreadable record does not stop the save, but is cleared whole,
  // including the entries parsed before the fault.
  std::string why;
  // A scene that `load` read holds a sound record; any other holds none.
  if (const std::string* kept = scene.FindData(kMeshFilesKey))
    if (!ParseMeshFiles(*kept, entries, why)) entries.clear();
  // Without an asset read from a file, an entry the skin already has is kept as it stands.
  if (asset != nullptr && !asset->source.path.empty()) {
    const AssetSource& s = asset->source;
    MeshFileEntry own{skin, s.path, s.up, s.bytes, s.sha256};
    bool replaced = false;
    for (MeshFileEntry& e : entries)
      if (e.node == skin) {
        e = own;
        replaced = true;
      }
    if (!replaced) entries.push_back(own);
  }
  if (entries.empty()) return "";
  // Done last, when kept and new entries alike hold paths as opened. A kept path still relative to
  // an old scene folder would be taken from the current directory instead.
  for (MeshFileEntry& e : entries) e.file = RelativeTo(e.file, folder);
  return FormatMeshFiles(entries);
}

bool ReadMeshFilesRecord(host::Scene& scene, const std::string& scenePath, std::vector<MeshFileEntry>& entries,
                         std::string& why) {
  entries.clear();
  const std::string* kept = scene.FindData(kMeshFilesKey);
  if (kept == nullptr) return true;
  if (!ParseMeshFiles(*kept, entries, why)) return false;
  const std::filesystem::path folder = std::filesystem::path(scenePath).parent_path();
  for (MeshFileEntry& e : entries) e.file = Resolved(e.file, folder);
  // For a scene in "/s", "m/x.obj" is now stored as "/s/m/x.obj"; saving into "/t" later turns it
  // into "../s/m/x.obj".
  scene.SetData(kMeshFilesKey, FormatMeshFiles(entries));
  return true;
}

// The tests run from cheap to costly, and asset and warnings are touched only after the last has
// passed.
bool ReadRecordedAsset(const MeshFileEntry& entry, const host::Mesh& mesh, Asset& asset,
                       std::vector<std::string>& warnings, std::string& why) {
  const std::string file = "the mesh file " + entry.file;
  const InputCheck check = CheckInput(entry.file);
  if (check.kind == InputCheck::Kind::Missing) {
    why = file + " was moved or removed (" + check.what + ")";
    return false;
  }
  if (!check.Ok()) {
    why = file + " cannot be read" +
          (check.kind == InputCheck::Kind::NotAFile ? ": it " + check.what : " (" + check.what + ")");
    return false;
  }
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(entry.file, ec);
  // If the size cannot be had, this quick test is skipped and the hash below decides.
  if (!ec && size != entry.bytes) {
    why = file + " changed since the scene was saved (" + std::to_string(size) + " bytes, then " +
          std::to_string(entry.bytes) + ")";
    return false;
  }
  uint64_t bytes = 0;
  std::string sha256, reason;
  if (!HashFile(entry.file, bytes, sha256, reason)) {
    why = file + " cannot be read: " + reason;
    return false;
  }
  if (bytes != entry.bytes || sha256 != entry.sha256) {
    why = file + " changed since the scene was saved (its SHA-256 is not the one recorded)";
    return false;
  }
  // The reader is given the path, not the bytes just hashed, so the file could change in between;
  // the hash it reports is therefore compared as well.
  MeshFile read;
  if (!ReadMeshFile(entry.file, entry.up, read, reason)) {
    why = file + " cannot be read: " + reason;
    return false;
  }
  // Changed while it was read.
  if (read.asset.source.sha256 != entry.sha256) {
    why = file + " changed while it was read again";
    return false;
  }
  // The sizes must be compared first, since this form of std::equal would read past the end of a
  // shorter second list. Faces have to agree in order and in corner order.
  const bool sameFaces = read.mesh.faces.size() == mesh.faces.size() &&
                         std::equal(mesh.faces.begin(), mesh.faces.end(), read.mesh.faces.begin(),
                                    [](const host::Face& a, const host::Face& b) {
                                      return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2];
                                    });
  // Unchanged bytes are not enough: the asset's attributes go by point, so a reader that now
  // splits or orders points differently would attach them to the wrong ones.
  if (read.mesh.verts.size() != mesh.verts.size() || !sameFaces) {
    why = file + " no longer gives the scene's mesh of \"" + entry.node + "\" (" +
          std::to_string(read.mesh.verts.size()) + " points and " + std::to_string(read.mesh.faces.size()) +
          " faces, the scene's " + std::to_string(mesh.verts.size()) + " and " + std::to_string(mesh.faces.size()) +
          (sameFaces ? ")" : ", or other faces)");
    return false;
  }
  if (read.mesh.verts != mesh.verts) {
    why = file + " no longer gives the scene's mesh of \"" + entry.node + "\": its points are not the scene's";
    return false;
  }
  asset = std::move(read.asset);
  warnings = std::move(read.warnings);
  return true;
}

}  // namespace app
