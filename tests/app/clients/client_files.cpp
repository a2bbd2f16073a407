#include "client_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <set>
#include <sstream>

namespace clients {

namespace fs = std::filesystem;

namespace {

bool ReadObj(const fs::path& path, std::vector<Vec3>& points) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 2 || line[0] != 'v' || line[1] != ' ') continue;
    std::istringstream fields(line.substr(2));
    float x = 0, y = 0, z = 0;
    if (!(fields >> x >> y >> z)) return false;
    points.push_back({x, z, -y});
  }
  return true;
}

}  // namespace

std::vector<ClientFile> FindFiles(const std::string& root, const std::string& form, std::string& error) {
  std::vector<ClientFile> files;
  const fs::path dir = fs::path(root) / form;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    error = dir.string() + " does not exist: make_files.sh did not run";
    return files;
  }
  std::vector<fs::path> runs;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_directory()) runs.push_back(e.path());
  std::sort(runs.begin(), runs.end());
  for (const fs::path& run : runs) {
    std::vector<fs::path> glbs;
    for (const auto& e : fs::directory_iterator(run))
      if (e.path().extension() == ".glb") glbs.push_back(e.path());
    std::sort(glbs.begin(), glbs.end());
    for (const fs::path& glb : glbs) {
      ClientFile f;
      f.form = form;
      f.name = run.filename().string() + "/" + glb.stem().string();
      f.glb = glb.string();
      f.log = (dir / (run.filename().string() + ".log")).string();
      const std::regex objName(std::regex_replace(glb.stem().string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                               R"(_frame(-?[0-9]+)\.obj)");
      for (const auto& e : fs::directory_iterator(run)) {
        std::smatch m;
        const std::string leaf = e.path().filename().string();
        if (!std::regex_match(leaf, m, objName)) continue;
        ObjFrame frame;
        frame.frame = std::stoi(m[1].str());
        if (!ReadObj(e.path(), frame.points)) {
          error = e.path().string() + ": not an OBJ file the test reads";
          return {};
        }
        f.frames.push_back(std::move(frame));
      }
      std::sort(f.frames.begin(), f.frames.end(), [](const ObjFrame& a, const ObjFrame& b) { return a.frame < b.frame; });
      if (f.frames.empty()) {
        error = f.glb + " has no OBJ frames beside it";
        return {};
      }
      files.push_back(std::move(f));
    }
  }
  if (files.empty()) error = dir.string() + " holds no glTF binary";
  return files;
}

float Size(const std::vector<Vec3>& points) {
  float size = 0;
  for (int a = 0; a < 3; ++a) {
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (const Vec3& p : points) {
      lo = std::min(lo, p[a]);
      hi = std::max(hi, p[a]);
    }
    if (hi >= lo) size = std::max(size, hi - lo);
  }
  return size;
}

namespace {
float Distance(const Vec3& a, const Vec3& b) {
  return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
}
float Squared(const Vec3& a, const Vec3& b) {
  const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}
}  // namespace

bool Comparison::Pair(const std::vector<Vec3>& first, const std::vector<Vec3>& objFirst, std::string& why) {
  partner.assign(first.size(), 0);
  std::vector<bool> taken(objFirst.size(), false);
  for (size_t v = 0; v < first.size(); ++v) {
    size_t best = 0;
    float bestSquared = std::numeric_limits<float>::infinity();
    for (size_t p = 0; p < objFirst.size(); ++p) {
      const float d = Squared(first[v], objFirst[p]);
      if (d < bestSquared) {
        bestSquared = d;
        best = p;
      }
    }
    partner[v] = best;
    if (!objFirst.empty()) taken[best] = true;
  }
  // A point that no vertex took is still shown where a taken point lies exactly on it.
  std::set<Vec3> shown;
  for (size_t p = 0; p < objFirst.size(); ++p)
    if (taken[p]) shown.insert(objFirst[p]);
  size_t lost = 0;
  for (size_t p = 0; p < objFirst.size(); ++p)
    if (!taken[p] && !shown.count(objFirst[p])) ++lost;
  if (lost) {
    why = std::to_string(lost) + " of the mesh's " + std::to_string(objFirst.size()) + " points have no vertex (" +
          std::to_string(first.size()) + " vertices read)";
    return false;
  }
  return true;
}

float Comparison::Error(const std::vector<Vec3>& client, const std::vector<Vec3>& frame, float size) const {
  float error = 0;
  for (size_t v = 0; v < client.size() && v < partner.size(); ++v) {
    const float d = Distance(client[v], frame[partner[v]]);
    error = std::isfinite(d) ? std::max(error, d) : std::numeric_limits<float>::infinity();
  }
  return size > 0 ? error / size : error;
}

float Motion(const ClientFile& file) {
  const std::vector<Vec3>& first = file.frames.front().points;
  float motion = 0;
  for (const ObjFrame& f : file.frames)
    for (size_t p = 0; p < first.size() && p < f.points.size(); ++p) motion = std::max(motion, Distance(first[p], f.points[p]));
  const float size = Size(first);
  return size > 0 ? motion / size : motion;
}

bool WriteRows(const std::string& root, const std::string& name, const std::vector<Row>& rows) {
  const fs::path dir = fs::path(root) / "results";
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::ofstream out(dir / (name + ".tsv"), std::ios::trunc);
  for (const Row& r : rows) {
    char error[32], bound[32];
    std::snprintf(error, sizeof error, "%.1e", r.error);
    std::snprintf(bound, sizeof bound, "%.1e", r.bound);
    out << r.client << '\t' << r.file << '\t' << r.form << '\t' << (r.opens ? "yes" : "no") << '\t'
        << (r.opens ? error : "-") << '\t' << bound << '\t' << r.note << '\n';
  }
  return static_cast<bool>(out);
}

}  // namespace clients
