#include "run/run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>

#include "base/out_folder.h"
#include "base/progress.h"
#include "base/workers.h"
#include "glb/glb_sink.h"
#include "glb/skin_sink.h"
#include "hostcore/scene_file.h"
#include "hostcore/staged_files.h"
#include "inputs/mesh_record.h"
#include "model/normals.h"
#include "pictures/pictures.h"
#include "run/obj_sink.h"
#include "run/weight_probe.h"
#include "stream/frame_pipeline.h"
#include "stream/frame_source.h"
#include "viewer/code_files.h"
#include "viewer/viewer_sink.h"

namespace app {

namespace {

// Set on a thread while it evaluates a copy at frame 0, where its module builds the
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
// at frame 0 before any other, as the run's own is, so that its weights are built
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
  // frame 0 (the rest pose, where its module builds its weights) before the one asked for.
  std::vector<ProduceFrame> Producers() {
    std::vector<ProduceFrame> out{[this](int k, std::vector<Point3>& points, std::string& why) {
      return own.Evaluate(k, points, why);
    }};
    for (size_t i = 0; i < sources.size(); ++i) {
      out.push_back([this, i](int k, std::vector<Point3>& points, std::string& why) {
        if (built[i] == 0) {
          g_buildingACopy = true;
          const bool ok = sources[i].BuildWeights(why);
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
        const ProgressStage stage("building the other modifier instances");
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
      const ProgressStage stage("building the other modifier instances");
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
  std::vector<char> built;  // copy i has been evaluated at frame 0, where its weights are built
};

// The run's outputs, made before the first pass, which each takes part in (FrameSink::Survey), and
// kept to the end of the second. What they write goes through writer, which the staged outputs
// (WriteOutputs) lead to their own once the out folder is open.
struct RunSinks {
  RunSinks(const OutputWriter& writer, const std::string& stem, const Options& o, Workers* workers,
           BoneWeights skinWeights, ViewerWeights viewerWeights, const std::vector<std::string>& viewerCode)
      : glb(writer, GlbName(stem), o.compact, workers),
        skin(writer, GlbName(stem), std::move(skinWeights), o.influences, workers),
        objs(writer, stem),
        page(writer, stem, std::move(viewerWeights), o.viewerFiles, viewerCode) {}

  GlbSink glb;    // --bake
  SkinSink skin;  // else
  ObjSink objs;
  ViewerSink page;
  std::unique_ptr<FrameSink> sheet, map;
  std::vector<FrameSink*> all;  // those the run feeds, in the order it feeds them
  std::string viewerLeftOut;    // why the viewer page is left out; empty where it is not
};

std::unique_ptr<RunSinks> MakeSinks(const OutputWriter& writer, const RunRequest& request, Workers* workers,
                                    BoneWeights weights, BoneWeights skinWeights, ViewerWeights viewerWeights,
                                    DrawnPicture weightMap) {
  const Options& o = *request.options;
  const std::string stem = SafeStem(request.name);
  std::string noViewer;
  std::vector<std::string> viewerFiles;
  const bool viewer = o.viewer && ListViewerFiles(o.viewerFiles, viewerFiles, noViewer);
  auto sinks = std::make_unique<RunSinks>(writer, stem, o, workers, std::move(skinWeights), std::move(viewerWeights),
                                          request.stageViewerCode ? viewerFiles : std::vector<std::string>{});
  if (o.viewer && !viewer) sinks->viewerLeftOut = "the viewer page is left out: " + noViewer;
  sinks->all.push_back(o.bake ? static_cast<FrameSink*>(&sinks->glb) : &sinks->skin);
  if (viewer) sinks->all.push_back(&sinks->page);
  if (o.pictures) {
    sinks->sheet = MakeContactSheet(writer, FramesPictureName(stem));
    // Drawn before the passes where it could be; else from the frames as they come.
    sinks->map = weightMap.drawn || !weightMap.error.empty()
                     ? MakeDrawnPicture(writer, WeightsPictureName(stem), std::move(weightMap))
                     : MakeWeightMap(writer, WeightsPictureName(stem), std::move(weights));
    sinks->all.push_back(sinks->sheet.get());
    sinks->all.push_back(sinks->map.get());
  }
  if (o.obj) sinks->all.push_back(&sinks->objs);
  return sinks;
}

// The first pass, from its first frame, already evaluated (the evaluation that builds the module's
// weights, a stage of its own; the pass takes its points): the frames' bounds, and each frame to
// every sink's Survey, with the normals shown at it where a sink asks for them. workers: the threads
// the program's own work shares (frame_pipeline.h), none for the calling thread alone.
bool FirstPass(Instances& instances, RunInfo& info, std::vector<Point3>& first, const std::vector<FrameSink*>& sinks,
               Workers* workers, std::vector<std::string>& warnings, std::string& error) {
  const int count = info.frames.Count();
  const size_t parts = info.asset->parts.size();
  info.bounds.Init();
  info.offsetBounds.assign(static_cast<size_t>(count), Box3());
  info.partOffsetBounds.assign(static_cast<size_t>(count) * parts, Box3());
  std::vector<Point3> normals;
  FrameMeasure m;
  std::unique_ptr<NormalFollower> follower;
  if (std::any_of(sinks.begin(), sinks.end(), [](const FrameSink* s) { return s->SurveysNormals(); })) {
    const Asset& asset = *info.asset;
    follower = std::make_unique<NormalFollower>(info.rest, info.restNormals, info.faces, asset.smoothing,
                                                asset.smoothingGroups);
  }
  ProgressStage stage("checking the frames", count);
  auto consume = [&](int k, std::vector<Point3>& points, std::string& why) {
    Measure(points, info, info.bounds, m);
    info.offsetBounds[static_cast<size_t>(k)] = m.offsets;
    std::copy(m.parts.begin(), m.parts.end(), info.partOffsetBounds.begin() + static_cast<std::ptrdiff_t>(k * parts));
    if (follower != nullptr) follower->At(points, normals, workers);
    const Frame frame{k, &points, follower != nullptr ? &normals : nullptr};
    for (FrameSink* s : sinks)
      if (!s->Survey(info, frame, why)) return false;
    stage.Show(k + 1);
    return true;
  };
  // The run's own instance takes frame 0 (shift 0), already evaluated.
  return instances.Pass(count, 0, workers != nullptr, &first, consume, warnings, error);
}

// The second pass: every frame to every sink, with the normals shown at it; with workers, beside the
// evaluation of the next frame (frame_pipeline.h) and shared with the helpers.
bool SecondPass(Instances& instances, const RunInfo& info, const std::vector<FrameSink*>& sinks, Workers* workers,
                std::vector<std::string>& warnings, std::string& error) {
  const int count = info.frames.Count();
  ProgressStage stage("writing the frames", count);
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

// A run's outputs on their way into the out folder, the one place where they are put in place. Every
// output produces its bytes through Write (an OutputWriter), which stages each file aside (the host's
// staged files, in the hidden folder the out folder's new set is made in, out_folder.h) and counts its
// bytes; only once every one is written and synced does Commit put the set in place, as one. Destroyed
// uncommitted, it leaves the previous run's outputs exactly as they were and removes what was staged.
class StagedOutputs {
 public:
  explicit StagedOutputs(const std::string& folder) : out(folder), dir(folder) {}

  // Takes the out folder (its lock) and begins the set. notes: what the staged files finished of
  // dead runs' sets, for --verbose.
  bool Open(std::vector<std::string>& notes, std::string& error) {
    if (!out.Open(error)) return false;
    staged = std::make_unique<host::StagedFiles>(out.StagingFolder(), dir.string());
    notes = staged->Notes();
    return true;
  }

  // Stages the file name with what produce writes; outputs call it from threads of their own, each
  // for a file of its own.
  bool Write(const std::string& name, const std::function<bool(host::FileSink&)>& produce, std::string& why) {
    const std::string path = (dir / name).string();
    uint64_t bytes = 0;
    bool outOfMemory = false;
    const host::StagedFilesResult r = staged->Stage(name, [&](host::FileSink& sink) {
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
  }

  // Puts the set in place. notes: what the out folder says of how, for --verbose.
  bool Commit(std::vector<std::string>& notes, std::string& error) {
    const host::StagedFilesResult committed = staged->Commit();
    if (!committed.ok) {
      error = committed.error;
      return false;
    }
    if (!out.Commit(error)) return false;
    notes = out.Notes();
    return true;
  }

  // The files written, in the order a reader looks for them: the glTF binary, the page that plays
  // it, the pictures, the page's side file, the scene, the OBJ files by frame.
  std::vector<WrittenFile> Files(const std::string& stem) {
    auto rank = [&](const WrittenFile& f) {
      const std::string name = std::filesystem::path(f.path).filename().string();
      if (name == GlbName(stem)) return 0;
      if (name == PageName(stem)) return 1;
      if (name == FramesPictureName(stem)) return 2;
      if (name == WeightsPictureName(stem)) return 3;
      if (name == SideFileName(stem)) return 4;
      if (name == SceneFileName(stem)) return 5;
      return 6;
    };
    std::stable_sort(written.begin(), written.end(),
                     [&](const WrittenFile& a, const WrittenFile& b) { return rank(a) < rank(b); });
    return std::move(written);
  }

  const std::filesystem::path& Folder() const { return dir; }

 private:
  OutFolder out;
  std::filesystem::path dir;
  std::unique_ptr<host::StagedFiles> staged;
  std::mutex lock;
  std::vector<WrittenFile> written;
};

// The scene file, saved last: it needs nothing of what the outputs knew. load samples what this run
// sampled, unless told otherwise, and reads the asset again from meshFiles (MeshFilesForSave).
bool SaveScene(host::Scene& scene, const RunRequest& request, const std::string& meshFiles, StagedOutputs& outputs,
               std::string& error) {
  const ProgressStage stage("saving the scene");
  scene.SetData(kFramesKey, FormatFrameRange(request.frames));
  if (!meshFiles.empty()) scene.SetData(kMeshFilesKey, meshFiles);
  std::vector<unsigned char> bytes;
  const host::SceneFileResult saved = host::SaveSceneToBytes(scene, bytes);
  const std::string scn = SceneFileName(SafeStem(request.name));
  if (!saved.ok) {
    error = "cannot save " + (outputs.Folder() / scn).string() + ": " + saved.error;
    return false;
  }
  return outputs.Write(
      scn, [&](host::FileSink& sink) { return sink.Write(bytes.data(), bytes.size()); }, error);
}

// The outputs made and put in place: the second pass into the sinks, which write through staging,
// led here to the staged outputs; then the scene file; then the set in place. A failure anywhere
// leaves the previous run's outputs as they were.
bool WriteOutputs(host::Scene& scene, const Rig& rig, Instances& instances, RunInfo& info,
                  std::unique_ptr<RunSinks> made, OutputWriter& staging, const RunRequest& request, Workers* workers,
                  RunResult& result, std::string& error) {
  const Options& o = *request.options;
  StagedOutputs outputs(o.out);
  std::vector<std::string> notes;
  if (!outputs.Open(notes, error)) return false;
  if (o.verbose) result.warnings.insert(result.warnings.end(), notes.begin(), notes.end());
  // Held here, so that an output's file still open when the run stops is abandoned while what it
  // writes to stands.
  std::unique_ptr<RunSinks> sinks = std::move(made);
  staging = [&outputs](const std::string& name, const std::function<bool(host::FileSink&)>& produce,
                       std::string& why) { return outputs.Write(name, produce, why); };

  if (!sinks->viewerLeftOut.empty()) result.warnings.push_back(sinks->viewerLeftOut);
  if (!SecondPass(instances, info, sinks->all, workers, result.warnings, error)) return false;
  sinks.reset();
  // The mesh file the skin's attributes came from, which load reads again; known only while the
  // run's asset is at hand.
  const std::string meshFiles = MeshFilesForSave(scene, rig.skin->GetName(), info.asset.get(), outputs.Folder());
  // The scene file needs nothing of what the outputs knew: its room is theirs.
  info = RunInfo{};
  if (!SaveScene(scene, request, meshFiles, outputs, error)) return false;
  {
    const ProgressStage stage("putting the outputs in place");
    if (!outputs.Commit(notes, error)) return false;
    if (o.verbose) result.warnings.insert(result.warnings.end(), notes.begin(), notes.end());
  }
  result.files = outputs.Files(SafeStem(request.name));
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
    const ProgressStage stage("reading the skin");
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
  if (opened && !info.faces.empty() && (o.pictures || o.viewer || !o.bake)) {
    const ProgressStage stage("measuring the weights");
    std::string why = "the modifier's class is not loaded";
    if (request.modifierClass == nullptr || !ProbeWeights(rig, *request.modifierClass, weights, why)) {
      weights = BoneWeights::Unknown(why);
      unmeasured = "cannot measure the weights: " + why;
    }
  }
  std::vector<Point3> first;
  bool evaluated = false;
  if (opened) {
    const ProgressStage stage("building the weights");
    evaluated = source.BuildWeights(error) && source.Evaluate(0, first, error);
  }
  // What the outputs keep of the weights: the side file's bytes, and the weight map drawn at once from
  // the first frame; the floats go before the passes.
  ViewerWeights viewerWeights = o.viewer ? ViewerWeightsOf(weights) : ViewerWeights{};
  // The skin's: a copy where the weight map still takes them.
  BoneWeights skinWeights = BoneWeights::Unknown("the bake was asked for");
  if (!o.bake) skinWeights = o.pictures ? weights : std::move(weights);
  DrawnPicture weightMap;
  if (evaluated && o.pictures && WeightMapDrawsAtOnce(info, weights)) {
    const ProgressStage stage("drawing the weight map");
    weightMap = DrawWeightMap(info, WeightsPictureName(stem), std::move(weights), first);
    weights = BoneWeights::Unknown("they were drawn");
  }
  if (!o.pictures) weights = BoneWeights::Unknown("the pictures are left out");
  // The other modifier instances, at most as many as the threads, the frames and the memory allow;
  // built once the run's own has built its weights (a run that fails there builds no copy), as the
  // passes find they need them, or all at once for --instances.
  const unsigned allowed = std::min({request.instances, ThreadCount(), static_cast<unsigned>(info.frames.Count())});
  Instances instances(source, request, request.copyRig ? std::max(1u, allowed) : 1u, o.instances != 0);
  // The outputs write through the staged outputs' writer, made once the passes have begun well.
  OutputWriter staging;
  const OutputWriter writer = [&staging](const std::string& name, const std::function<bool(host::FileSink&)>& produce,
                                         std::string& why) { return staging(name, produce, why); };
  std::unique_ptr<RunSinks> sinks = MakeSinks(writer, request, workers.get(), std::move(weights),
                                              std::move(skinWeights), std::move(viewerWeights), std::move(weightMap));
  const auto passes = std::chrono::steady_clock::now();
  const bool ok = evaluated && FirstPass(instances, info, first, sinks->all, workers.get(), result.warnings, error);
  if (ok && o.bake && o.compact && o.verbose) result.warnings.push_back(sinks->glb.CompactNote());
  if (ok && !o.bake) (sinks->skin.Skinned() ? result.notes : result.warnings).push_back(sinks->skin.Note());
  if (ok && info.faces.empty()) error = "the node \"" + std::string(rig.skin->GetName()) + "\" has no triangle";
  if (ok && !unmeasured.empty()) result.warnings.push_back(unmeasured);
  const bool written =
      ok && !info.faces.empty() &&
      WriteOutputs(scene, rig, instances, info, std::move(sinks), staging, request, workers.get(), result, error);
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
