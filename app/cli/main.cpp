// ossivane-host: the host program. It loads the plug-in modules of its plug-in folder, builds scenes
// from descriptions or scene files, applies and drives the modifier as a person at the host would,
// evaluates the sampled frames and writes what a rigger looks at. It knows the modifier only as a
// plug-in class: nothing of the module's code is linked in.
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_size.h"
#include "base/out_folder.h"
#include "base/printable.h"
#include "base/progress.h"
#include "base/workers.h"
#include "base/input_file.h"
#include "cli/command_line.h"
#include "glb/glb_container.h"
#include "glb/skin_document.h"
#include "hostcore/atomic_file.h"
#include "hostcore/logs.h"
#include "hostcore/scene_file.h"
#include "inputs/description.h"
#include "inputs/rig.h"
#include "inputs/scene_load.h"
#include "pictures/pictures.h"
#include "run/run.h"
#include "run/run_size.h"
#include "viewer/code_files.h"
#include "viewer/file_server.h"

namespace {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFailed = 1;    // anything else: a wrong command line, a plug-in missing, a file not written
constexpr int kBadInput = 2;  // a bad description or scene file

using app::Options;
using Clock = std::chrono::steady_clock;

bool g_quiet = false;

// Every line printed holds names and paths from outside, shown escaped so that it stays one line.
void Say(std::FILE* to, const std::string& line) { app::PrintLine(to, app::Printable(line)); }

int Error(const std::string& line, int status) {
  Say(stderr, "ossivane-host: " + line);
  return status;
}

void Warn(const std::string& line) { Say(stderr, "ossivane-host: " + line); }

void Note(const std::string& line) {
  if (!g_quiet) Say(stdout, line);
}

// A message box of the module is acknowledged as soon as it is shown; the rigger reads it here.
void ShowMessageBox(const host::LoggedMessage& m) {
  constexpr unsigned kIconMask = 0xF0u, kIconError = 0x10u;
  // Said once by the run's own modifier instance: a copy's weights are built as its were.
  if (app::BuildingACopy()) return;
  if (g_quiet && (m.type & kIconMask) != kIconError) return;
  Say(stderr, "[" + m.caption + "] " + m.text);
}

std::string ExecutableDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

// How long a stretch of the run took, as the summary says it: to a hundredth below ten seconds.
std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, s < 10.0 ? "%.2f s" : "%.1f s", s);
  return text;
}

// Runs the rig and writes every output, named after the scene's name, into the out folder; then one
// line per output with its size (the OBJ files together) and the run's time. Every frame is sampled
// before anything is written, the out folder included, so that a sampling that fails leaves nothing
// behind. source: the description or scene file, for messages. viewerCode: for a demo, whether an
// earlier scene put the viewer's code in the out folder (then this one does not), set once one has.
// copyRig builds the scene again, for the frames evaluated on several instances at once (RunRequest),
// at most instances of them.
int Produce(host::Scene& scene, const app::Rig& rig, const host::ClassEntry* modifierClass, const std::string& name,
            const app::FrameRange& frames, const std::string& source, const Options& o, Clock::time_point start,
            bool* viewerCode, unsigned instances,
            std::function<std::unique_ptr<app::RigCopy>(std::string&)> copyRig) {
  app::RunRequest request;
  request.name = name;
  request.frames = frames;
  request.stageViewerCode = viewerCode == nullptr || !*viewerCode;
  request.options = &o;
  request.modifierClass = modifierClass;
  request.instances = instances;
  request.copyRig = std::move(copyRig);
  app::RunResult result;
  std::string error;
  const bool ran = app::Run(scene, rig, request, result, error);
  if (!o.quiet)
    for (const std::string& w : result.warnings) Warn(source + ": " + w);
  if (!ran) return Error(source + ": " + error, kFailed);
  size_t objs = 0, code = 0;
  uint64_t objBytes = 0, codeBytes = 0;
  // The viewer's code is the same for every run: named together, as the OBJ files are.
  std::vector<std::string> codeFiles;
  std::string unused;
  if (o.viewer) app::ListViewerFiles(o.viewerFiles, codeFiles, unused);
  for (const app::WrittenFile& f : result.files) {
    const std::string fileName = std::filesystem::path(f.path).filename().string();
    if (std::filesystem::path(f.path).extension() == ".obj") {
      ++objs;
      objBytes += f.bytes;
    } else if (std::find(codeFiles.begin(), codeFiles.end(), fileName) != codeFiles.end()) {
      ++code;
      codeBytes += f.bytes;
    } else {
      Note("wrote " + f.path + " (" + app::FormatByteSize(f.bytes) + ")");
    }
  }
  if (objs > 0)
    Note("wrote " + std::to_string(objs) + " OBJ files " +
         (std::filesystem::path(o.out) / app::ObjNames(app::SafeStem(name))).string() + " (" +
         app::FormatByteSize(objBytes) + ")");
  if (code > 0 && viewerCode != nullptr) *viewerCode = true;
  if (code > 0)
    Note("wrote the viewer's code beside the page, " + std::to_string(code) + " files in " + o.out + " (" +
         app::FormatByteSize(codeBytes) + ")");
  for (const std::string& line : result.notes) Note(line);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Note(name + ": " + Seconds(seconds) + ", of which the modifier's evaluations " + Seconds(result.evaluationSeconds));
  return kOk;
}

// Refuses, before anything is built, a run that would not fit this machine or --max-output. source:
// the description or scene file, for messages. instances: how many modifier instances the memory left
// holds at once, at most one a thread.
bool SizeFits(const app::RunShape& shape, const std::string& name, const std::string& source, const Options& o,
              int& status, unsigned& instances) {
  const app::RunSize size = app::SizeOf(shape, o, app::SafeStem(name));
  const app::Room room = app::RoomFor(o.out);
  app::SetThreadCount(o.threads);
  // At most a thread each, a frame each, and --instances where it is given.
  uint64_t wanted = std::min<uint64_t>(app::ThreadCount(), std::max<uint64_t>(1, shape.glb.frames));
  if (o.instances != 0) wanted = std::min<uint64_t>(wanted, o.instances);
  instances = app::InstancesFitting(size, room, static_cast<unsigned>(wanted));
  if (o.verbose) Warn(source + ": " + app::SizeReport(size, room, instances));
  const std::string refusal = app::SizeRefusal(shape, size, room, o);
  if (refusal.empty()) return true;
  status = Error(source + ": " + refusal, kBadInput);
  return false;
}

// Runs one description or scene file. Running out of memory anywhere in it, in the program's code or
// in a library's, ends it in one line naming the stage it stopped, with status 1: what it held is
// given back as the exception leaves, and a demo goes on with its next scene.
int OutOfMemoryEndsInOneLine(const std::string& path, const std::function<int()>& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    const std::string stage = app::TakeInterruptedStage();
    return Error(path + ": out of memory" + (stage.empty() ? std::string() : " while " + stage), kFailed);
  }
}

int RunDescription(const std::string& path, const app::PluginSet& plugins, const Options& o,
                   bool* viewerCode = nullptr) {
  const Clock::time_point start = Clock::now();
  app::SceneDescription desc;
  app::DescriptionError bad;
  bool read = false;
  {
    const app::ProgressStage stage("reading the description");
    read = app::ReadDescription(path, desc, bad);
  }
  if (!read) return Error(bad.Message(), kBadInput);
  if (!o.quiet)
    for (const std::string& w : desc.warnings) Warn(w);
  const host::ClassEntry* entry = plugins.FindModifier(desc.modifier.className);
  if (entry == nullptr) {
    if (plugins.ModifierNames() == "none")
      return Error("no world-space modifier is loaded from the plug-in folder " + o.plugins, kFailed);
    return Error(app::DescriptionError{path, "modifier.class",
                                       "no loaded world-space modifier is named \"" + desc.modifier.className +
                                           "\" (loaded: " + plugins.ModifierNames() + ")"}
                     .Message(),
                 kBadInput);
  }
  // The shot's own frames, and those this run samples: a scheduler that splits a shot into ranges asks
  // the program, which reads the description, rather than reading it a second way.
  const app::FrameRange shot = desc.frames ? *desc.frames : app::KeySpan(desc);
  const app::FrameRange frames = o.frames ? *o.frames : shot;
  if (o.verbose)
    Warn(path + ": samples frames " + app::FormatFrameRange(frames) + " of the shot's " +
         app::FormatFrameRange(shot) + " (" + (desc.frames ? "its description's frames" : "its keys' span") + ")");
  int status = kOk;
  unsigned instances = 1;
  if (!SizeFits(app::ShapeOfDescription(desc, frames), desc.name, path, o, status, instances)) return status;
  host::Scene scene;
  app::Rig rig;
  std::string error;
  bool built = false;
  {
    const app::ProgressStage stage("building the scene");
    built = app::BuildRig(desc, *entry, scene, rig, error);
  }
  if (!built) return Error(path + ": " + error, kFailed);
  // Another instance is the description built again, as the run's own scene was.
  struct BuiltCopy : app::RigCopy {
    host::Scene scene;
  };
  auto copyRig = [&desc, entry](std::string& why) -> std::unique_ptr<app::RigCopy> {
    auto copy = std::make_unique<BuiltCopy>();
    if (!app::BuildRig(desc, *entry, copy->scene, copy->rig, why)) return nullptr;
    return copy;
  };
  return Produce(scene, rig, entry, desc.name, frames, path, o, start, viewerCode, instances, copyRig);
}

int LoadSceneFile(const std::string& path, const app::PluginSet& plugins, const Options& o) {
  const Clock::time_point start = Clock::now();
  app::LoadedScene loaded;
  std::string error;
  bool ok = false;
  {
    const app::ProgressStage stage("loading the scene");
    ok = app::LoadSceneFile(path, plugins.Directory(), o.frames, loaded, error);
  }
  for (const std::string& w : loaded.warnings)
    if (!o.quiet) Warn(path + ": " + w);
  // The host says so in its words when it had no room for what a sound record describes: that is no
  // fault of the file.
  if (!ok) return Error(error, loaded.outOfMemory ? kFailed : kBadInput);
  // Escaped, as a description's default name is: the scene's name goes into the outputs' text.
  const std::string name = app::Printable(std::filesystem::path(path).stem().string());
  const app::Rig& rig = loaded.rig;
  int status = kOk;
  unsigned instances = 1;
  if (auto* geom = dynamic_cast<host::HostGeom*>(rig.skin->GetObjectRef())) {
    std::error_code ec;
    const uintmax_t fileBytes = std::filesystem::file_size(path, ec);
    app::RunShape shape = app::ShapeOfMesh(geom->GetMesh(app::FrameTicks(loaded.frames.Frame(0))), rig.bones.size(),
                                           loaded.frames, ec ? 0 : fileBytes, rig.asset.get());
    for (host::Node* b : rig.bones) shape.boneNameBytes += std::string(b->GetName()).size();
    if (!SizeFits(shape, name, path, o, status, instances)) return status;
  }
  // Another instance is the scene file loaded again, with the frames this run samples.
  struct LoadedCopy : app::RigCopy {
    app::LoadedScene loaded;
  };
  const std::optional<app::FrameRange> frames = loaded.frames;
  auto copyRig = [&path, &plugins, frames](std::string& why) -> std::unique_ptr<app::RigCopy> {
    auto copy = std::make_unique<LoadedCopy>();
    if (!app::LoadSceneFile(path, plugins.Directory(), frames, copy->loaded, why)) return nullptr;
    copy->rig = copy->loaded.rig;
    return copy;
  };
  return Produce(loaded.scene, rig, plugins.Directory().Find(WSM_CLASS_ID, rig.modifier->ClassID()), name,
                 loaded.frames, path, o, start, nullptr, instances, copyRig);
}

std::string SuperClassName(SClass_ID id) {
  switch (id) {
    case WSM_CLASS_ID: return "world-space modifier";
    case OSM_CLASS_ID: return "object modifier";
    case GEOMOBJECT_CLASS_ID: return "geometric object";
    case CAMERA_CLASS_ID: return "camera";
    case LIGHT_CLASS_ID: return "light";
    default: return "other";
  }
}

int ListClasses(const app::PluginSet& plugins, const Options& o) {
  std::vector<std::vector<std::string>> rows{{"FILE", "NAME", "CATEGORY", "SUPER CLASS", "CLASS ID"}};
  for (const host::ClassEntry& e : plugins.Directory().List()) {
    char super[64], cid[64];
    std::snprintf(super, sizeof super, "0x%08lX %s", static_cast<unsigned long>(e.desc->SuperClassID()),
                  SuperClassName(e.desc->SuperClassID()).c_str());
    std::snprintf(cid, sizeof cid, "(0x%08lX, 0x%08lX)", static_cast<unsigned long>(e.desc->ClassID().PartA()),
                  static_cast<unsigned long>(e.desc->ClassID().PartB()));
    rows.push_back({app::Printable(e.file.empty() ? "(host)" : e.file), app::Printable(e.desc->ClassName()),
                    app::Printable(e.desc->Category()), super, cid});
  }
  std::vector<size_t> width(rows[0].size(), 0);
  for (const auto& r : rows)
    for (size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], r[c].size());
  for (const auto& r : rows) {
    std::string line;
    for (size_t c = 0; c < r.size(); ++c)
      line += c + 1 < r.size() ? r[c] + std::string(width[c] - r[c].size() + 2, ' ') : r[c];
    std::printf("%s\n", line.c_str());
  }
  if (plugins.Loader().Modules().empty() && !o.quiet) Warn("no plug-in module loaded from " + o.plugins);
  return kOk;
}

// Serves an out folder until Ctrl-C: the address first, then each page's, so that the rigger can open
// one; printed at once, as a program reading the output waits for them.
int ServeOutFolder(const Options& o) {
  std::string error;
  const bool ok = app::ServeFolder(
      o.input, o.port,
      [&](const std::string& address, const std::vector<std::string>& pages) {
        Note("serving " + o.input + " at " + address + " (Ctrl-C stops)");
        for (const std::string& page : pages) Note("  " + address + page);
        if (pages.empty()) Note("  (no viewer page in the folder yet: ossivane-host run writes NAME.html)");
        std::fflush(stdout);
      },
      error);
  std::error_code ec;
  if (!ok) return Error(error, std::filesystem::is_directory(o.input, ec) ? kFailed : kBadInput);
  Note("stopped serving " + o.input);
  return kOk;
}

// Joins the skinned files of frame ranges into o.input, written atomically: its bytes are those one run
// over all the ranges writes. A part that cannot be read, is not a skinned file of this program, holds
// another rig, or leaves a gap or overlaps another is refused in one line naming it.
int MergeFiles(const Options& o) {
  std::vector<std::string> bytes(o.parts.size());
  for (size_t i = 0; i < o.parts.size(); ++i) {
    const app::InputCheck read = app::ReadInput(o.parts[i], bytes[i]);
    if (!read.Ok()) return Error(o.parts[i] + ": " + read.what, kBadInput);
  }
  app::SkinnedFile merged;
  app::SkinnedPart rig;
  size_t from = 0;
  std::string error;
  if (!app::MergeSkinned(o.parts, bytes, merged, rig, from, error)) return Error(error, kBadInput);
  const std::string& source = bytes[from];
  const host::AtomicWriteResult written = host::WriteFileAtomically(o.input, [&](host::FileSink& sink) {
    return app::WriteSkinned(sink, merged, rig.rig.bytes, [&](host::FileSink& s) {
      return s.Write(source.data() + rig.rigOffset, static_cast<size_t>(rig.rig.bytes));
    });
  });
  if (!written.ok) return Error(written.error, kFailed);
  Note("wrote " + o.input + " (" + app::FormatByteSize(app::GlbFileBytes(merged.json.size(), merged.binBytes)) +
       "), frames " + app::FormatFrameRange(merged.frames) + " of " + std::to_string(o.parts.size()) + " file" + (o.parts.size() == 1 ? "" : "s"));
  return kOk;
}

int Main(int argc, char** argv) {
  const app::CommandLine line = app::ReadCommandLine(argc, argv);
  if (line.kind == app::CommandLine::Kind::Help || line.kind == app::CommandLine::Kind::Version) {
    std::fputs(line.text.c_str(), stdout);
    return kOk;
  }
  if (line.kind == app::CommandLine::Kind::Wrong) return Error(line.text, kFailed);
  Options o = line.options;
  g_quiet = o.quiet;
  app::EnableProgress(!o.quiet && isatty(STDERR_FILENO));
  host::SetDebugEcho(o.verbose);
  host::SetMessageHandler(ShowMessageBox);
  if (o.command == "view") return ServeOutFolder(o);
  if (o.command == "merge") return MergeFiles(o);
  if (o.plugins.empty()) o.plugins = (std::filesystem::path(ExecutableDir()) / "plugins").string();
  if (o.scenes.empty()) o.scenes = OSSIVANE_SCENES_DIR;
  if (o.viewerFiles.empty()) o.viewerFiles = (std::filesystem::path(ExecutableDir()) / "viewer").string();

  app::PluginSet plugins(o.plugins);
  if (!o.quiet)
    for (const host::PluginProblem& p : plugins.Loader().Problems())
      Warn("skipped plug-in " + p.file + ": " + p.problem);
  if (o.verbose)
    for (const host::LoadedModule& m : plugins.Loader().Modules())
      Warn("loaded " + m.file + " (" + m.description + "), " + std::to_string(m.classes) + " classes");

  if (o.command == "classes") return ListClasses(plugins, o);
  if (o.command == "run") return OutOfMemoryEndsInOneLine(o.input, [&] { return RunDescription(o.input, plugins, o); });
  if (o.command == "load") return OutOfMemoryEndsInOneLine(o.input, [&] { return LoadSceneFile(o.input, plugins, o); });

  // demo: every description of the scenes folder, in name order, each into the same out folder.
  std::vector<std::string> scenes;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(o.scenes, ec))
    if (e.path().extension() == ".json") scenes.push_back(e.path().string());
  if (ec || scenes.empty()) return Error("no example scene (*.json) in " + o.scenes, kFailed);
  std::sort(scenes.begin(), scenes.end());
  int status = kOk;
  // The scenes share the out folder, and so the viewer's code: it goes in once, with the first page.
  bool viewerCode = false;
  for (const std::string& path : scenes) {
    Note("== " + path);
    status = std::max(status,
                      OutOfMemoryEndsInOneLine(path, [&] { return RunDescription(path, plugins, o, &viewerCode); }));
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int status = kFailed;
#if defined(__GLIBC__)
  // One heap for every thread: the threads of a run allocate a frame's buffers in turn, and a heap of
  // each thread's own would keep what the others gave back (about 200 MB more at a million points).
  mallopt(M_ARENA_MAX, 1);
#endif
  // What a library throws past the program's own checks (out of memory, a writer's refusal) still
  // ends in one line and status 1, not in an abort.
  try {
    status = Main(argc, argv);
  } catch (const std::bad_alloc&) {
    const std::string stage = app::TakeInterruptedStage();
    status = Error("out of memory" + (stage.empty() ? std::string() : " while " + stage), kFailed);
  } catch (const std::exception& e) {
    status = Error(std::string("unexpected failure: ") + e.what(), kFailed);
  }
  app::ReleasePictureCaches();
  return status;
}
