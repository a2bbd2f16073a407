#include "description.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "input_file.h"
#include "mesh_file.h"
#include "printable.h"
#include "transforms.h"

namespace app {

using nlohmann::json;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string TypeName(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    default: return "something else";
  }
}

// Reads one description. Each reader checks one value and reports the first fault it finds; after a
// fault every reader answers false at once, so the first fault is the one reported.
class Reader {
 public:
  Reader(std::string file, std::filesystem::path folder) : folder(std::move(folder)) { error.file = std::move(file); }

  bool Fail(const std::string& where, const std::string& what) {
    if (!failed) {
      error.where = where;
      error.what = what;
      failed = true;
    }
    return false;
  }

  // Only the listed fields may appear: a misspelt field would otherwise be ignored without a word.
  bool Fields(const json& j, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!j.is_object()) return Fail(where, "expected an object, found " + TypeName(j));
    return KnownFields(j, where, std::vector<const char*>(allowed), "unknown field");
  }
  // The same for an object j already known to be one; unknown: what the message calls a field not
  // listed.
  bool KnownFields(const json& j, const std::string& where, const std::vector<const char*>& allowed,
                   const std::string& unknown) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      bool known = false;
      for (const char* a : allowed) known = known || it.key() == a;
      if (!known) {
        std::string list;
        for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
        return Fail(Join(where, it.key()), unknown + " (expected one of: " + list + ")");
      }
    }
    return true;
  }

  static std::string Join(const std::string& where, const std::string& key) {
    return where.empty() ? key : where + "." + key;
  }
  static std::string Index(const std::string& where, size_t i) { return where + "[" + std::to_string(i) + "]"; }

  const json* Required(const json& j, const std::string& where, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) {
      Fail(where.empty() ? std::string(key) : where, std::string("missing field \"") + key + "\"");
      return nullptr;
    }
    return &*it;
  }
  static const json* Optional(const json& j, const char* key) {
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
  }

  bool Number(const json& j, const std::string& where, double& out) {
    if (!j.is_number()) return Fail(where, "expected a number, found " + TypeName(j));
    out = j.get<double>();
    if (!std::isfinite(out)) return Fail(where, "the number is not finite");
    return true;
  }
  // A float the host will hold: finite as a double is not enough, it must stay finite as a float.
  bool Float(const json& j, const std::string& where, float& out) {
    double d = 0.0;
    if (!Number(j, where, d)) return false;
    if (std::fabs(d) > 3.0e38) return Fail(where, "the number is not finite in single precision");
    out = static_cast<float>(d);
    return true;
  }
  bool Positive(const json& j, const std::string& where, float& out) {
    if (!Float(j, where, out)) return false;
    if (!(out > 0.0f)) return Fail(where, "expected a number greater than 0");
    return true;
  }
  bool Integer(const json& j, const std::string& where, int least, int most, int& out) {
    double d = 0.0;
    if (!Number(j, where, d)) return false;
    if (d != std::floor(d)) return Fail(where, "expected a whole number");
    if (d < least || d > most)
      return Fail(where, "expected a whole number from " + std::to_string(least) + " to " + std::to_string(most));
    out = static_cast<int>(d);
    return true;
  }
  bool String(const json& j, const std::string& where, std::string& out) {
    if (!j.is_string()) return Fail(where, "expected a string, found " + TypeName(j));
    out = j.get<std::string>();
    return true;
  }
  // The host holds names as C strings: a NUL would cut one short, and two names that differ after it
  // would become one. The text as a whole was checked to be UTF-8 before it was parsed.
  bool Name(const json& j, const std::string& where, std::string& out) {
    if (!String(j, where, out)) return false;
    if (out.empty()) return Fail(where, "a name must not be empty");
    if (out.size() > 255) return Fail(where, "a name must be at most 255 characters");
    if (out.find('\0') != std::string::npos) return Fail(where, "the name \"" + out + "\" holds a NUL character");
    return true;
  }
  bool Vec3(const json& j, const std::string& where, Point3& out) {
    if (!j.is_array() || j.size() != 3) return Fail(where, "expected an array of 3 numbers, found " + TypeName(j) +
                                                             (j.is_array() ? " of " + std::to_string(j.size()) : ""));
    for (size_t i = 0; i < 3; ++i)
      if (!Float(j[i], Index(where, i), out[static_cast<int>(i)])) return false;
    return true;
  }

  bool Rotation(const json& j, const std::string& where, Quat& out) {
    if (!Fields(j, where, {"axis", "angle"})) return false;
    const json* axis = Required(j, where, "axis");
    const json* angle = Required(j, where, "angle");
    Point3 a;
    float deg = 0.0f;
    if (axis == nullptr || angle == nullptr || !Vec3(*axis, Join(where, "axis"), a) ||
        !Float(*angle, Join(where, "angle"), deg))
      return false;
    if (a == Point3()) return Fail(Join(where, "axis"), "the axis must not be zero");
    out = QFromAngAxis(static_cast<float>(deg * kPi / 180.0), a);
    return true;
  }

  bool Key(const json& j, const std::string& where, KeyDesc& key) {
    if (!Fields(j, where, {"frame", "position", "rotation", "scale"})) return false;
    const json* frame = Required(j, where, "frame");
    double f = 0.0;
    if (frame == nullptr || !Number(*frame, Join(where, "frame"), f)) return false;
    if (std::fabs(f) > kMaxFrame) return Fail(Join(where, "frame"), "the frame is out of the host's time range");
    key.t = static_cast<TimeValue>(std::lround(f * TICKS_PER_FRAME));
    if (const json* p = Optional(j, "position")) {
      key.position.emplace();
      if (!Vec3(*p, Join(where, "position"), *key.position)) return false;
    }
    if (const json* r = Optional(j, "rotation")) {
      key.rotation.emplace();
      if (!Rotation(*r, Join(where, "rotation"), *key.rotation)) return false;
    }
    if (const json* s = Optional(j, "scale")) {
      key.scale.emplace();
      if (!Vec3(*s, Join(where, "scale"), *key.scale)) return false;
    }
    if (!key.position && !key.rotation && !key.scale)
      return Fail(where, "a key must set at least one of position, rotation, scale");
    return true;
  }

  // Each kind of object: its fields, then how to read them into size[] and count[].
  struct Dim {
    const char* field;
    bool integer;
    int least, most;  // for integers
    double fallback;  // < 0: required
  };
  struct Kind {
    const char* name;
    ObjectKind kind;
    std::vector<Dim> dims;
  };

  // The kind a type names; none, after a failure, when it names none.
  const Kind* KindOf(const std::string& t, const std::string& where) {
    static const Kind kinds[] = {
        {"mesh", ObjectKind::MeshFile, {}},
        {"tube", ObjectKind::Tube, {{"radius", false, 0, 0, -1}, {"length", false, 0, 0, -1},
                                    {"sides", true, 3, 4096, 16}, {"rings", true, 2, 100000, 16}}},
        {"grid", ObjectKind::Grid, {{"width", false, 0, 0, -1}, {"length", false, 0, 0, -1},
                                    {"nx", true, 1, 10000, 10}, {"ny", true, 1, 10000, 10}}},
        {"uv_sphere", ObjectKind::UVSphere, {{"radius", false, 0, 0, -1}, {"segments", true, 3, 4096, 16},
                                             {"rings", true, 2, 4096, 8}}},
        {"sphere", ObjectKind::Sphere, {{"radius", false, 0, 0, -1}, {"segments", true, 4, 200, 16}}},
        {"geosphere", ObjectKind::GeoSphere, {{"radius", false, 0, 0, -1}, {"subdivisions", true, 0, 6, 2}}},
        {"cylinder", ObjectKind::Cylinder, {{"radius", false, 0, 0, -1}, {"height", false, 0, 0, -1},
                                            {"sides", true, 3, 200, 18}}},
        {"box", ObjectKind::Box, {{"length", false, 0, 0, -1}, {"width", false, 0, 0, -1},
                                  {"height", false, 0, 0, -1}}},
        {"light", ObjectKind::Light, {}},
        {"camera", ObjectKind::Camera, {}},
    };
    const Kind* kind = nullptr;
    std::string names;
    for (const Kind& k : kinds) {
      if (t == k.name) kind = &k;
      names += std::string(names.empty() ? "" : ", ") + k.name;
    }
    if (kind == nullptr)
      Fail(Join(where, "type"), "unknown object type \"" + t + "\" (expected one of: " + names + ")");
    return kind;
  }

  bool Object(const json& j, const std::string& where, ObjectDesc& obj) {
    if (!j.is_object()) return Fail(where, "expected an object, found " + TypeName(j));
    const json* type = Required(j, where, "type");
    std::string t;
    if (type == nullptr || !String(*type, Join(where, "type"), t)) return false;
    const Kind* kind = KindOf(t, where);
    if (kind == nullptr) return false;
    obj.kind = kind->kind;
    if (obj.kind == ObjectKind::MeshFile) return MeshObject(j, where, obj);
    return Dimensions(j, where, t, *kind, obj);
  }

  // An object of a mesh file: the file read, placed in the host's axes.
  bool MeshObject(const json& j, const std::string& where, ObjectDesc& obj) {
    if (!Fields(j, where, {"type", "file", "up"})) return false;
    const json* file = Required(j, where, "file");
    std::string name;
    if (file == nullptr || !String(*file, Join(where, "file"), name)) return false;
    if (name.empty()) return Fail(Join(where, "file"), "the file name is empty");
    // The file would be looked for under the name cut short at the NUL.
    if (name.find('\0') != std::string::npos)
      return Fail(Join(where, "file"), "the file name \"" + name + "\" holds a NUL character");
    if (const json* up = Optional(j, "up")) {
      std::string axis;
      if (!String(*up, Join(where, "up"), axis)) return false;
      if (axis != "y" && axis != "z")
        return Fail(Join(where, "up"), "the up axis is \"y\" or \"z\", not \"" + axis + "\"");
      obj.up = axis == "y" ? UpAxis::Y : UpAxis::Z;
    }
    const std::filesystem::path p =
        std::filesystem::path(name).is_absolute() ? std::filesystem::path(name) : folder / name;
    obj.file = p.lexically_normal().string();
    const InputCheck check = CheckInput(obj.file);
    if (check.kind == InputCheck::Kind::Missing) return Fail(Join(where, "file"), "no mesh file " + obj.file);
    if (check.kind == InputCheck::Kind::NotAFile)
      return Fail(Join(where, "file"), "the mesh file " + obj.file + " " + check.what);
    if (!check.Ok()) return Fail(Join(where, "file"), "cannot read the mesh file " + obj.file + ": " + check.what);
    std::string why;
    MeshFile read;
    if (!ReadMeshFile(obj.file, obj.up, read, why))
      return Fail(Join(where, "file"), "cannot read the mesh file " + obj.file + ": " + why);
    obj.mesh = std::move(read.mesh);
    obj.asset = std::make_shared<const Asset>(std::move(read.asset));
    for (const std::string& w : read.warnings) warnings.push_back(error.file + ": " + Join(where, "file") + ": " + w);
    return true;
  }

  // An object the host builds, of type t: its sizes and counts, each given or its kind's default.
  bool Dimensions(const json& j, const std::string& where, const std::string& t, const Kind& kind, ObjectDesc& obj) {
    std::vector<const char*> allowed{"type"};
    for (const Dim& d : kind.dims) allowed.push_back(d.field);
    if (!KnownFields(j, where, allowed, "unknown field for a " + t)) return false;
    int nf = 0, ni = 0;
    for (const Dim& d : kind.dims) {
      const json* v = Optional(j, d.field);
      if (v == nullptr && d.fallback < 0) return Fail(where, std::string("missing field \"") + d.field + "\"");
      if (d.integer) {
        int n = static_cast<int>(d.fallback);
        if (v != nullptr && !Integer(*v, Join(where, d.field), d.least, d.most, n)) return false;
        obj.count[ni++] = n;
      } else {
        float f = static_cast<float>(d.fallback);
        if (v != nullptr && !Positive(*v, Join(where, d.field), f)) return false;
        obj.size[nf++] = f;
      }
    }
    return true;
  }

  bool Node(const json& j, const std::string& where, NodeDesc& node) {
    if (!Fields(j, where, {"name", "parent", "object", "keys"})) return false;
    const json* name = Required(j, where, "name");
    if (name == nullptr || !Name(*name, Join(where, "name"), node.name)) return false;
    if (const json* parent = Optional(j, "parent"))
      if (!Name(*parent, Join(where, "parent"), node.parent)) return false;
    if (const json* object = Optional(j, "object"))
      if (!Object(*object, Join(where, "object"), node.object)) return false;
    if (const json* keys = Optional(j, "keys")) {
      const std::string kw = Join(where, "keys");
      if (!keys->is_array()) return Fail(kw, "expected an array, found " + TypeName(*keys));
      std::map<TimeValue, size_t> seen;
      for (size_t i = 0; i < keys->size(); ++i) {
        KeyDesc key;
        if (!Key((*keys)[i], Index(kw, i), key)) return false;
        auto [at, fresh] = seen.emplace(key.t, i);
        if (!fresh) return Fail(Index(kw, i), "a second key at the frame of " + Index(kw, at->second));
        node.keys.push_back(key);
      }
    }
    return true;
  }

  bool Frames(const json& j, const std::string& where, FrameRange& range) {
    if (!Fields(j, where, {"first", "last", "step"})) return false;
    const json* first = Required(j, where, "first");
    const json* last = Required(j, where, "last");
    if (first == nullptr || last == nullptr) return false;
    constexpr int kFrameLimit = static_cast<int>(kMaxFrame);
    if (!Integer(*first, Join(where, "first"), -kFrameLimit, kFrameLimit, range.first) ||
        !Integer(*last, Join(where, "last"), -kFrameLimit, kFrameLimit, range.last))
      return false;
    range.step = 1;
    if (const json* step = Optional(j, "step"))
      if (!Integer(*step, Join(where, "step"), 1, kFrameLimit, range.step)) return false;
    if (range.last < range.first) return Fail(Join(where, "last"), "the last frame comes before the first");
    if (range.Count() > kMaxSampledFrames)
      return Fail(where, "more than " + std::to_string(kMaxSampledFrames) + " sampled frames");
    return true;
  }

  bool Modifier(const json& j, const std::string& where, ModifierDesc& mod) {
    if (!Fields(j, where, {"class", "node", "bones"})) return false;
    const json* cls = Required(j, where, "class");
    const json* node = Required(j, where, "node");
    const json* bones = Required(j, where, "bones");
    if (cls == nullptr || node == nullptr || bones == nullptr) return false;
    if (!Name(*cls, Join(where, "class"), mod.className) || !Name(*node, Join(where, "node"), mod.node)) return false;
    const std::string bw = Join(where, "bones");
    if (!bones->is_array()) return Fail(bw, "expected an array of node names, found " + TypeName(*bones));
    if (bones->empty()) return Fail(bw, "name at least one bone");
    for (size_t i = 0; i < bones->size(); ++i) {
      std::string b;
      if (!Name((*bones)[i], Index(bw, i), b)) return false;
      mod.bones.push_back(b);
    }
    return true;
  }

  bool Scene(const json& j, SceneDescription& out) {
    if (!Fields(j, "", {"name", "frames", "nodes", "modifier"})) return false;
    if (const json* name = Optional(j, "name"))
      if (!Name(*name, "name", out.name)) return false;
    const json* nodes = Required(j, "", "nodes");
    if (nodes == nullptr) return false;
    if (!nodes->is_array()) return Fail("nodes", "expected an array, found " + TypeName(*nodes));
    if (nodes->empty()) return Fail("nodes", "the scene has no node");
    std::vector<NodeDesc> list(nodes->size());
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < nodes->size(); ++i) {
      list[i].index = i;
      if (!Node((*nodes)[i], Index("nodes", i), list[i])) return false;
      auto [at, fresh] = byName.emplace(list[i].name, i);
      if (!fresh)
        return Fail(Index("nodes", i) + ".name",
                    "duplicate node name \"" + list[i].name + "\" (also " + Index("nodes", at->second) + ")");
    }
    for (size_t i = 0; i < list.size(); ++i)
      if (!list[i].parent.empty() && byName.count(list[i].parent) == 0)
        return Fail(Index("nodes", i) + ".parent", "the parent \"" + list[i].parent + "\" names no node");
    // Parents first, keeping the written order otherwise; a node met again on its own parent chain is
    // a cycle.
    std::vector<int> state(list.size(), 0);  // 0 unseen, 1 on the chain, 2 placed
    std::vector<NodeDesc> ordered;
    for (size_t i = 0; i < list.size(); ++i) {
      std::vector<size_t> chain;
      for (size_t k = i; state[k] == 0;) {
        state[k] = 1;
        chain.push_back(k);
        if (list[k].parent.empty()) break;
        const size_t p = byName[list[k].parent];
        if (state[p] == 1) return Fail(Index("nodes", k) + ".parent", "the parents form a cycle through \"" + list[p].name + "\"");
        k = p;
      }
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        state[*it] = 2;
        ordered.push_back(list[*it]);
      }
    }

    const json* mod = Required(j, "", "modifier");
    if (mod == nullptr || !Modifier(*mod, "modifier", out.modifier)) return false;
    auto skin = byName.find(out.modifier.node);
    if (skin == byName.end()) return Fail("modifier.node", "\"" + out.modifier.node + "\" names no node");
    const ObjectKind k = list[skin->second].object.kind;
    if (k == ObjectKind::None || k == ObjectKind::Light || k == ObjectKind::Camera)
      return Fail("modifier.node", "the node \"" + out.modifier.node + "\" holds no geometry to deform");
    std::set<std::string> picked;
    for (size_t i = 0; i < out.modifier.bones.size(); ++i) {
      const std::string& b = out.modifier.bones[i];
      const std::string w = Index("modifier.bones", i);
      if (byName.count(b) == 0) return Fail(w, "the bone \"" + b + "\" names no node");
      if (b == out.modifier.node) return Fail(w, "the bone \"" + b + "\" is the node the modifier deforms");
      if (!picked.insert(b).second) return Fail(w, "the bone \"" + b + "\" is named twice");
    }

    if (const json* frames = Optional(j, "frames")) {
      out.frames.emplace();
      if (!Frames(*frames, "frames", *out.frames)) return false;
    }
    out.nodes = std::move(ordered);
    return true;
  }

  DescriptionError error;
  std::vector<std::string> warnings;
  bool failed = false;
  std::filesystem::path folder;
};

// The text of a library exception without its "[json.exception.name.id] " prefix.
std::string Detail(const std::string& what) {
  const size_t bracket = what.find("] ");
  return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

// Line and column (from 1) of a byte offset.
std::string Place(const std::string& text, size_t offset) {
  if (offset == std::string::npos) return "";
  size_t line = 1, col = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

}  // namespace

bool ReadDescription(const std::string& path, SceneDescription& out, DescriptionError& error) {
  error = DescriptionError{path, "", ""};
  std::string text;
  const InputCheck read = ReadInput(path, text);
  if (!read.Ok()) {
    error.what = read.what;
    return false;
  }
  // JSON text is UTF-8. The parser would refuse other bytes too, but would quote them in its message
  // without saying what is wrong with them.
  const size_t invalid = FirstInvalidUtf8(text);
  if (invalid != std::string::npos) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "\\x%02x", static_cast<unsigned char>(text[invalid]));
    error.what = "not valid UTF-8 at " + Place(text, invalid) + " (the byte " + byte + ")";
    return false;
  }
  json j;
  // nlohmann-json reports syntax errors and numbers out of the double range only by exception.
  try {
    j = json::parse(text, nullptr, true, /*ignore_comments=*/true);
  } catch (const json::parse_error& e) {
    // Its text names the line and column: "[json.exception.parse_error.101] parse error at line 3, ...".
    error.what = "not valid JSON: " + Detail(e.what());
    return false;
  } catch (const json::exception& e) {
    // An overflowing number ("number overflow parsing '1e999'") comes without a place: find the token.
    const std::string what = Detail(e.what());
    std::string where;
    const size_t q = what.find('\''), q2 = what.rfind('\'');
    if (q != std::string::npos && q2 > q) where = Place(text, text.find(what.substr(q + 1, q2 - q - 1)));
    error.what = "the number is not finite" + (where.empty() ? "" : " (at " + where + ")") + ": " + what;
    return false;
  }
  Reader reader(path, std::filesystem::path(path).parent_path());
  SceneDescription desc;
  if (!reader.Scene(j, desc)) {
    error = reader.error;
    return false;
  }
  // A file name need not be UTF-8, and the scene's name goes into the outputs' text (the glTF file's
  // JSON among them), so the default name is the file name as it is printed.
  if (desc.name.empty()) desc.name = Printable(std::filesystem::path(path).stem().string());
  desc.warnings = std::move(reader.warnings);
  if (!CheckTransforms(desc, error)) return false;
  out = std::move(desc);
  return true;
}

}  // namespace app
