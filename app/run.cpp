#include "run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>

#include "frame_pipeline.h"
#include "frame_source.h"
#include "glb_sink.h"
#include "hostcore/scene_file.h"
#include "hostcore/staged_files.h"
#include "mesh_record.h"
#include "normals.h"
#include "obj_sink.h"
#include "out_folder.h"
#include "pictures.h"
#include "progress.h"
#include "viewer_files.h"
#include "viewer_sink.h"
#include "weight_probe.h"
#include "workers.h"

namespace app {

namespace {

// Set on a thread while it evaluates a copy at the first sampled frame, where its module builds the
// weights the run's own instance built before it.
thread_local bool g_buildingACopy = false;

// What the first pass learns of one frame, and the second pass checks again: the bounds of its
// offsets from the rest points, over the whole mesh (empty where nothing moved) and part by part.
struct FrameMeasure {
  Box3 offsets;
  std::vector<Box3> parts;
};

void Measure(const std::vector<Point3>& points, const RunInfo& info, Box3& bounds, FrameMeasure& out) {
  const std::vector<Part>& parts = info.asset->parts;
  out.offsets.Init();
  out.parts.assign(parts.size(), Box3());
  bool moved = false;
  for (size_t q = 0; q < parts.size(); ++q) {
    Box3& part = out.parts[q];
    for (size_t i = parts[q].firstPoint; i < parts[q].firstPoint + parts[q].points; ++i) {
      const Point3 d = points[i] - info.rest[i];
      part += d;
      moved = moved || d.x != 0.0f || d.y != 0.0f || d.z != 0.0f;
      bounds += points[i];
    }
    if (!part.IsEmpty()) {
      out.offsets += part.pmin;
      out.offsets += part.pmax;
    }
  }
  if (!moved) out.offsets.Init();
}

bool SameBox(const Box3& a, const Box3& b) { return a.pmin == b.pmin && a.pmax == b.pmax; }

// The modifier instances a run evaluates its frames on: its own rig's, and copies of its scene built
// as its own was. A copy shares nothing with the run's own scene, so that its module's calls may run
// beside those of the others, each instance on a thread of its own (RunFramesOn); each is evaluated
// at the first sampled frame before any other, as the run's own is, so that its weights are built
// from the same points.
class Instances {
 public:
  // wanted: the most instances the run may use; fixed: exactly that many (--instances), else as many
  // as keep the frames' use busy (Pass).
  Instances(FrameSource& own, const RunRequest& request, unsigned wanted, bool fixed)
      : own(own), request(request), wanted(wanted), fixed(fixed) {}

  unsigned Wanted() const { return wanted; }
  bool Fixed() const { return fixed; }
  // The most instances a pass evaluated its frames on, and each pass's.
  unsigned Used() const { return used; }
  const std::vector<unsigned>& PassInstances() const { return passes; }

  // Copies until there are count instances; where one cannot be built, the run goes on with those it
  // has and says why in warnings.
  void Add(unsigned count, std::vector<std::string>& warnings) {
    if (!request.copyRig) return;
    while (Count() < count) {
      std::string why = "no reason given";
      std::unique_ptr<RigCopy> copy;
      try {
        copy = request.copyRig(why);
      } catch (const std::bad_alloc&) {
        copy.reset();
        why = "out of memory";
      }
      if (copy == nullptr) {
        warnings.push_back("the frames are evaluated on " + std::to_string(Count()) + " modifier instance" +
                           (Count() == 1 ? "" : "s") + " of " + std::to_string(count) +
                           ": another could not be built: " + why);
        return;
      }
      sources.push_back(own.For(copy->rig));
      copies.push_back(std::move(copy));
    }
  }

  unsigned Count() const { return static_cast<unsigned>(1 + copies.size()); }

  // What evaluates the frames on each instance, the run's own first; a copy's first call evaluates
  // the first sampled frame before the one asked for.
  std::vector<ProduceFrame> Producers() {
    std::vector<ProduceFrame> out{[this](int k, std::vector<Point3>& points, std::string& why) {
      return own.Evaluate(k, points, why);
    }};
    for (size_t i = 0; i < sources.size(); ++i) {
      out.push_back([this, i](int k, std::vector<Point3>& points, std::string& why) {
        if (built[i] == 0 && k != 0) {
          g_buildingACopy = true;
          const bool ok = sources[i].Evaluate(0, points, why);
          g_buildingACopy = false;
          if (!ok) return false;
        }
        built[i] = 1;
        return sources[i].Evaluate(k, points, why);
      });
    }
    // Sized here, before any producer runs: each producer touches only its own flag, a byte of its own.
    built.resize(sources.size(), 0);
    return out;
  }

  // The frames of a pass, used in order by consume (RunFramesOn, shift as there). With a fixed number,
  // all on that many instances. Else the first kProbeFrames on the instances built so far, each
  // evaluation and each use timed; then the rest on as many as evaluate a frame in the time a frame's
  // use takes (so that the use never waits, and no instance is built that would only wait), copies
  // built here where there are not enough yet. The outputs do not depend on the number, only the
  // time and the memory. first: the pass's frame 0, already evaluated on the run's own instance, or
  // none.
  bool Pass(int count, int shift, bool threaded, std::vector<Point3>* first, const ConsumeFrame& consume,
            std::vector<std::string>& warnings, std::string& error) {
    constexpr int kProbeFrames = 4;
    auto producers = [&](unsigned m) {
      std::vector<ProduceFrame> all = Producers();
      all.resize(std::min<size_t>(all.size(), m));
      if (first != nullptr) {
        all[0] = [first, own = all[0]](int k, std::vector<Point3>& points, std::string& why) {
          if (k > 0) return own(k, points, why);
          points.swap(*first);
          return true;
        };
      }
      return all;
    };
    if (fixed || wanted <= 1 || count <= kProbeFrames) {
      if (fixed && Count() < wanted) {
        const Stage stage("building the other modifier instances");
        Add(wanted, warnings);
      }
      passes.push_back(Count());
      used = std::max(used, Count());
      return RunFramesOn(0, count, producers(Count()), shift, threaded, consume, error);
    }
    // The probe: each producer's evaluations and the use timed, each on its own thread's counters.
    const unsigned probing = Count();
    std::vector<double> evaluating(probing, 0.0);
    std::vector<int> evaluated(probing, 0);
    double using_ = 0.0;
    int usedFrames = 0;
    std::vector<ProduceFrame> timed = producers(probing);
    for (unsigned i = 0; i < probing; ++i) {
      timed[i] = [&, i, inner = timed[i]](int k, std::vector<Point3>& points, std::string& why) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = inner(k, points, why);
        if (k > 0 || first == nullptr) {
          evaluating[i] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          ++evaluated[i];
        }
        return ok;
      };
    }
    const ConsumeFrame timedUse = [&](int k, std::vector<Point3>& points, std::string& why) {
      const auto start = std::chrono::steady_clock::now();
      const bool ok = consume(k, points, why);
      using_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ++usedFrames;
      return ok;
    };
    if (!RunFramesOn(0, kProbeFrames, timed, shift, threaded, timedUse, error)) return false;
    double evaluation = 0.0;
    int frames = 0;
    for (unsigned i = 0; i < probing; ++i) {
      evaluation += evaluating[i];
      frames += evaluated[i];
    }
    // Instances needed: a frame's evaluation over a frame's use, rounded up.
    const double perEvaluation = frames > 0 ? evaluation / frames : 0.0;
    const double perUse = usedFrames > 0 ? using_ / usedFrames : 0.0;
    unsigned m = perUse > 0.0 ? static_cast<unsigned>(std::ceil(perEvaluation / perUse)) : wanted;
    m = std::max(1u, std::min(m, wanted));
    if (m > Count()) {
      const Stage stage("building the other modifier instances");
      Add(m, warnings);
    }
    m = std::min(m, Count());
    passes.push_back(m);
    used = std::max(used, m);
    return RunFramesOn(kProbeFrames, count, producers(m), shift, threaded, consume, error);
  }

  double EvaluationSeconds() const {
    double seconds = own.EvaluationSeconds();
    for (const FrameSource& s : sources) seconds += s.EvaluationSeconds();
    return seconds;
  }

 private:
  FrameSource& own;
  const RunRequest& request;
  const unsigned wanted;
  const bool fixed;
  unsigned used = 1;
  std::vector<unsigned> passes;
  std::vector<std::unique_ptr<RigCopy>> copies;
  std::vector<FrameSource> sources;
  std::vector<char> built;  // copy i has been evaluated at the first sampled frame
};

// The first pass, from its first frame, already evaluated (the evaluation that builds the module's
// weights, a stage of its own; the pass takes its points). extent: what
// the pictures' camera sees of the frames, measured as they come. compact: the glTF file's targets are
// compact, and the file must know each one's layout before its first byte: the frames' normals are
// found and their targets encoded here too, and only the layouts kept. workers: the threads the
// program's own work shares (frame_pipeline.h), none for the calling thread alone.
bool Survey(Instances& instances, RunInfo& info, std::vector<Point3>& first, FrameExtent& extent, bool compact,
            Workers* workers, std::vector<std::string>& warnings, std::string& error) {
  const int count = info.frames.Count();
  const size_t parts = info.asset->parts.size();
  info.bounds.Init();
  info.offsetBounds.assign(static_cast<size_t>(count), Box3());
  info.partOffsetBounds.assign(static_cast<size_t>(count) * parts, Box3());
  std::vector<Point3> normals;
  FrameMeasure m;
  GlbTargets& glb = info.glbTargets;
  glb = GlbTargets{};
  std::unique_ptr<NormalFollower> follower;
  TargetMesh mesh;
  FrameTargets targets;
  if (compact) {
    const Asset& asset = *info.asset;
    follower = std::make_unique<NormalFollower>(info.rest, info.restNormals, info.faces, asset.smoothing,
                                                asset.smoothingGroups);
    mesh = TargetMesh{&info.rest, &info.restNormals, &asset, PrimitiveParts(asset), CompactTolerance(info.rest)};
    glb.tolerance = mesh.tolerance;
  }
  Stage stage("checking the frames", count);
  auto consume = [&](int k, std::vector<Point3>& points, std::string&) {
    Measure(points, info, info.bounds, m);
    extent.Add(points);
    info.offsetBounds[static_cast<size_t>(k)] = m.offsets;
    std::copy(m.parts.begin(), m.parts.end(), info.partOffsetBounds.begin() + static_cast<std::ptrdiff_t>(k * parts));
    if (compact) {
      follower->At(points, normals, workers);
      EncodeFrame(mesh, points, normals, workers, targets);
      glb.weights.push_back(targets.scale.weight);
      for (const CompactTarget& t : targets.targets) {
        glb.layouts.push_back(LayoutOf(t));
        glb.positionError = std::max(glb.positionError, t.positionError);
        glb.normalError = std::max(glb.normalError, t.normalError);
      }
    }
    stage.Show(k + 1);
    return true;
  };
  // The run's own instance takes frame 0 (shift 0), already evaluated.
  return instances.Pass(count, 0, workers != nullptr, &first, consume, warnings, error);
}

// What the compact targets cost in precision, for --verbose.
std::string CompactNote(const RunInfo& info, const std::string& glb) {
  const GlbTargets& t = info.glbTargets;
  const size_t primitives = t.weights.empty() ? 0 : t.layouts.size() / t.weights.size();
  size_t quantised = 0;
  for (size_t k = 0; k < t.weights.size(); ++k)
    quantised += std::any_of(t.layouts.begin() + static_cast<std::ptrdiff_t>(k * primitives),
                             t.layouts.begin() + static_cast<std::ptrdiff_t>((k + 1) * primitives),
                             [](const TargetLayout& l) { return l.holds && l.quantised; });
  const double size = static_cast<double>(t.tolerance) / static_cast<double>(kCompactTolerance);
  char text[256];
  std::
      snprintf(text, sizeof text,
               "%s: %zu of %zu frames quantised, points within %.3g of the mesh's size (%.3g of %.6g; tolerance %.3g), "
               "normals within %.3g",
               glb.c_str(), quantised, t.weights.size(), size > 0.0 ? t.positionError / size : 0.0,
               static_cast<double>(t.positionError), size, static_cast<double>(t.tolerance),
               static_cast<double>(t.normalError));
  return text;
}

// The second pass: every frame to every sink, with the normals shown at it; with workers, beside the
// evaluation of the next frame (frame_pipeline.h) and shared with the helpers.
bool Stream(Instances& instances, const RunInfo& info, const std::vector<FrameSink*>& sinks, Workers* workers,
            std::vector<std::string>& warnings, std::string& error) {
  const int count = info.frames.Count();
  Stage stage("writing the frames", count);
  for (FrameSink* s : sinks)
    if (!s->Begin(info, error)) return false;
  const size_t parts = info.asset->parts.size();
  const Asset& asset = *info.asset;
  NormalFollower follower(info.rest, info.restNormals, info.faces, asset.smoothing, asset.smoothingGroups);
  std::vector<Point3> normals;
  FrameMeasure m;
  Box3 bounds;
  auto consume = [&](int k, std::vector<Point3>& points, std::string& why) {
    // The outputs wrote the first pass's bounds before this frame came: it must be the same frame.
    // With several instances it comes from another one than in the first pass (shift 1), so that
    // this also checks that the instances agree.
    Measure(points, info, bounds, m);
    bool same = SameBox(m.offsets, info.offsetBounds[static_cast<size_t>(k)]);
    for (size_t q = 0; q < parts; ++q)
      same = same && SameBox(m.parts[q], info.partOffsetBounds[static_cast<size_t>(k) * parts + q]);
    if (!same) {
      why = "frame " + std::to_string(info.frames.Frame(k)) +
            ": the modifier gave other points when the frame was evaluated again; the run stopped there";
      return false;
    }
    follower.At(points, normals, workers);
    const Frame frame{k, &points, &normals};
    for (FrameSink* s : sinks)
      if (!s->Add(frame, why)) return false;
    stage.Show(k + 1);
    return true;
  };
  if (!instances.Pass(count, 1, workers != nullptr, nullptr, consume, warnings, error)) return false;
  for (FrameSink* s : sinks)
    if (!s->End(error)) return false;
  return true;
}

// Counts what a producer writes on its way to the file.
class CountingSink final : public host::FileSink {
 public:
  explicit CountingSink(host::FileSink& to) : to(to) {}
  bool Write(const void* data, size_t size) override {
    bytes += size;
    return to.Write(data, size);
  }
  uint64_t bytes = 0;

 private:
  host::FileSink& to;
};

// The one place where a run's outputs are made and put in place. Every output produces its bytes
// through the writer made here, which stages each file aside (the host's staged files, in the hidden
// folder the out folder's new set is made in, out_folder.h); only once every one is written and synced
// is the set put in place, as one. A failure anywhere leaves the previous run's outputs exactly as
// they were and removes what was staged. The scene file goes last.
bool WriteOutputs(host::Scene& scene, const Rig& rig, Instances& instances, RunInfo& info, const FrameExtent& extent,
                  BoneWeights weights, ViewerWeights viewerWeights, DrawnPicture weightMap,
                  const RunRequest& request, Workers* workers, RunResult& result, std::string& error) {
  const Options& o = *request.options;
  OutFolder out(o.out);
  if (!out.Open(error)) return false;
  const std::filesystem::path dir(o.out);
  host::StagedFiles staged(out.StagingFolder(), o.out);
  if (o.verbose)
    for (const std::string& note : staged.Notes()) result.warnings.push_back(note);
  std::mutex lock;
  std::vector<WrittenFile> written;
  const OutputWriter writer = [&](const std::string& name, const std::function<bool(host::FileSink&)>& produce,
                                  std::string& why) {
    const std::string path = (dir / name).string();
    uint64_t bytes = 0;
    bool outOfMemory = false;
    const host::StagedFilesResult r = staged.Stage(name, [&](host::FileSink& sink) {
      CountingSink counted(sink);
      // The writer would turn the exception into a line of its own; it goes on as what it is.
      try {
        const bool ok = produce(counted);
        bytes = counted.bytes;
        return ok;
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
        return false;
      }
    });
    if (outOfMemory) throw std::bad_alloc();
    if (!r.ok) {
      why = r.error;
      return false;
    }
    std::lock_guard<std::mutex> hold(lock);
    written.push_back({path, bytes});
    return true;
  };

  const std::string stem = SafeStem(request.name);
  std::string noViewer;
  std::vector<std::string> viewerFiles;
  const bool viewer = o.viewer && ListViewerFiles(o.viewerFiles, viewerFiles, noViewer);
  if (o.viewer && !viewer) result.warnings.push_back("the viewer page is left out: " + noViewer);
  {
    GlbSink glb(writer, stem + ".glb", o.compact, workers);
    ObjSink objs(writer, stem);
    ViewerSink page(writer, stem, std::move(viewerWeights), o.viewerFiles,
                    request.stageViewerCode ? viewerFiles : std::vector<std::string>{});
    std::vector<FrameSink*> sinks{&glb};
    if (viewer) sinks.push_back(&page);
    std::unique_ptr<FrameSink> sheet, map;
    if (o.pictures) {
      sheet = MakeContactSheet(writer, stem + "_frames.png", extent);
      // Drawn before the passes where it could be; else from the frames as they come.
      map = weightMap.drawn || !weightMap.error.empty()
                ? MakeDrawnPicture(writer, stem + "_weights.png", std::move(weightMap))
                : MakeWeightMap(writer, stem + "_weights.png", std::move(weights));
      sinks.push_back(sheet.get());
      sinks.push_back(map.get());
    }
    if (o.obj) sinks.push_back(&objs);
    if (!Stream(instances, info, sinks, workers, result.warnings, error)) return false;
  }
  // The mesh file the skin's attributes came from, which load reads again; known only while the
  // run's asset is at hand.
  const std::string meshFiles = MeshFilesForSave(scene, rig.skin->GetName(), info.asset.get(), dir);
  // The scene file needs nothing of what the outputs knew: its room is theirs.
  info = RunInfo{};

  {
    const Stage stage("saving the scene");
    // load samples what this run sampled, unless told otherwise.
    scene.SetData(kFramesKey, FormatFrameRange(request.frames));
    if (!meshFiles.empty()) scene.SetData(kMeshFilesKey, meshFiles);
    std::vector<unsigned char> bytes;
    const host::SceneFileResult saved = host::SaveSceneToBytes(scene, bytes);
    const std::string scn = stem + ".scn";
    if (!saved.ok) {
      error = "cannot save " + (dir / scn).string() + ": " + saved.error;
      return false;
    }
    if (!writer(
            scn, [&](host::FileSink& sink) { return sink.Write(bytes.data(), bytes.size()); }, error))
      return false;
  }
  {
    const Stage stage("putting the outputs in place");
    const host::StagedFilesResult committed = staged.Commit();
    if (!committed.ok) {
      error = committed.error;
      return false;
    }
    if (!out.Commit(error)) return false;
    if (o.verbose)
      for (const std::string& note : out.Notes()) result.warnings.push_back(note);
  }

  // The files in the order a reader looks for them: the glTF binary, the page that plays it, the
  // pictures, the page's side file, the scene, the OBJ files by frame.
  auto rank = [&](const WrittenFile& f) {
    const std::string name = std::filesystem::path(f.path).filename().string();
    if (name == stem + ".glb") return 0;
    if (name == ViewerSink::PageName(stem)) return 1;
    if (name == stem + "_frames.png") return 2;
    if (name == stem + "_weights.png") return 3;
    if (name == ViewerSink::SideName(stem)) return 4;
    if (name == stem + ".scn") return 5;
    return 6;
  };
  std::stable_sort(written.begin(), written.end(),
                   [&](const WrittenFile& a, const WrittenFile& b) { return rank(a) < rank(b); });
  result.files = std::move(written);
  return true;
}

}  // namespace

bool BuildingACopy() { return g_buildingACopy; }

bool Run(host::Scene& scene, const Rig& rig, const RunRequest& request, RunResult& result, std::string& error) {
  result = RunResult{};
  RunInfo info;
  info.name = request.name;
  FrameSource source;
  bool opened = false;
  {
    const Stage stage("reading the skin");
    opened = source.Open(rig, request.frames, info, error);
  }
  // The threads of the program's own work: the one beside the evaluation, and helpers that share a
  // frame's work with it.
  SetThreadCount(request.options->threads);
  std::unique_ptr<Workers> workers;
  if (ThreadCount() > 1) workers = std::make_unique<Workers>(ThreadCount() - 1);
  const Options& o = *request.options;
  const std::string stem = SafeStem(request.name);
  // The weight map and the viewer show the module's own weights, measured through it; where they
  // cannot be, the map estimates them from the motion, and both say why. They are measured before the
  // passes, so that the probe's scene and its module's table are gone before the run's own is built.
  BoneWeights weights = BoneWeights::Unknown("the pictures and the viewer are left out");
  std::string unmeasured;
  if (opened && !info.faces.empty() && (o.pictures || o.viewer)) {
    const Stage stage("measuring the weights");
    std::string why = "the modifier's class is not loaded";
    if (request.modifierClass == nullptr || !ProbeWeights(rig, *request.modifierClass, weights, why)) {
      weights = BoneWeights::Unknown(why);
      unmeasured = "cannot measure the weights: " + why;
    }
  }
  std::vector<Point3> first;
  bool evaluated = false;
  if (opened) {
    const Stage stage("building the weights");
    evaluated = source.Evaluate(0, first, error);
  }
  // What the outputs keep of the weights: the side file's bytes, and the weight map drawn at once from
  // the first frame; the floats go before the passes.
  ViewerWeights viewerWeights = o.viewer ? ViewerWeightsOf(weights) : ViewerWeights{};
  DrawnPicture weightMap;
  if (evaluated && o.pictures && WeightMapDrawsAtOnce(info, weights)) {
    const Stage stage("drawing the weight map");
    weightMap = DrawWeightMap(info, stem + "_weights.png", std::move(weights), first);
    weights = BoneWeights::Unknown("they were drawn");
  }
  if (!o.pictures) weights = BoneWeights::Unknown("the pictures are left out");
  // The other modifier instances, at most as many as the threads, the frames and the memory allow;
  // built once the run's own has built its weights (a run that fails there builds no copy), as the
  // passes find they need them, or all at once for --instances.
  const unsigned allowed = std::min({request.instances, ThreadCount(), static_cast<unsigned>(info.frames.Count())});
  Instances instances(source, request, request.copyRig ? std::max(1u, allowed) : 1u, o.instances != 0);
  FrameExtent extent;
  const auto passes = std::chrono::steady_clock::now();
  const bool ok = evaluated && Survey(instances, info, first, extent, o.compact, workers.get(), result.warnings, error);
  if (ok && o.compact && o.verbose) result.warnings.push_back(CompactNote(info, stem + ".glb"));
  if (ok && info.faces.empty()) error = "the node \"" + std::string(rig.skin->GetName()) + "\" has no triangle";
  if (ok && !unmeasured.empty()) result.warnings.push_back(unmeasured);
  const bool written = ok && !info.faces.empty() &&
                       WriteOutputs(scene, rig, instances, info, extent, std::move(weights), std::move(viewerWeights),
                                    std::move(weightMap), request, workers.get(), result, error);
  result.evaluationSeconds = instances.EvaluationSeconds();
  result.instances = instances.Used();
  if (o.verbose && evaluated) {
    std::string each;
    for (unsigned n : instances.PassInstances()) each += (each.empty() ? "" : ", the second on ") + std::to_string(n);
    char took[64];
    std::snprintf(took, sizeof took, "; the passes took %.2f s",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - passes).count());
    result.warnings.push_back("the frames are evaluated on " + std::to_string(instances.Used()) + " modifier instance" +
                              (instances.Used() == 1 ? "" : "s") + " at most at once (the first pass on " + each +
                              took + ")");
  }
  return written;
}

}  // namespace app
