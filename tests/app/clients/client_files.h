// The files the client tests open (make_files.sh wrote them): for each form (skin, skin4, bake,
// meshopt), every run's glTF binaries with their OBJ frames, the module's exact frames that every
// client's positions are compared with; and the table every client test adds its rows to.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace clients {

using Vec3 = std::array<float, 3>;

// One sampled frame as the OBJ file holds it, turned into glTF's axes: glTF (x, y, z) = host (x, z, -y).
struct ObjFrame {
  int frame = 0;
  std::vector<Vec3> points;
};

struct ClientFile {
  std::string form;  // the folder under the files' root
  std::string name;  // RUN/NAME, as the table names it
  std::string glb;   // its path
  std::string log;   // what the run that wrote it printed
  std::vector<ObjFrame> frames;  // in frame order
};

// Every glTF binary of root/form, each with its OBJ frames; a file without them fails the caller.
std::vector<ClientFile> FindFiles(const std::string& root, const std::string& form, std::string& error);

// The mesh's size: its largest extent along an axis.
float Size(const std::vector<Vec3>& points);

// How a client's vertices compare with the OBJ frames. The client's vertices are paired with the
// module's points once, by position at the first sampled frame (a client may join, split or reorder
// vertices; coincident points have the same weights, so any of them is the right partner); every
// point must be some vertex's partner, else the client lost part of the mesh.
class Comparison {
 public:
  // first: the client's vertices at the first sampled frame. False, with why, when some point of the
  // mesh has no vertex.
  bool Pair(const std::vector<Vec3>& first, const std::vector<Vec3>& objFirst, std::string& why);
  // The largest distance (per axis) of a vertex from its point in frame, relative to size.
  float Error(const std::vector<Vec3>& client, const std::vector<Vec3>& frame, float size) const;

 private:
  std::vector<size_t> partner;
};

// The largest motion of any point from the first frame, relative to size: a file whose frames do not
// move would let a client that shows the rest pose pass.
float Motion(const ClientFile& file);

// One row of the table: client x file x form -> opens, largest error, the bound it is held to.
struct Row {
  std::string client, file, form;
  bool opens = false;
  double error = 0, bound = 0;
  std::string note;
};
// Writes rows to root/results/NAME.tsv, replacing what an earlier run left there.
bool WriteRows(const std::string& root, const std::string& name, const std::vector<Row>& rows);

}  // namespace clients
