/*
 * Turns argv into a CommandLine: a command with its options, a help or version text, or one line
 * saying what is wrong. The command table drives the registration of CLI11 subcommands, whose
 * options write straight into the result's Options during the parse. CLI11 is told to tolerate
 * words it does not know, so that they can be reported here in the program's own terms, and its
 * exceptions become results too. Rules between two options are checked last, once the parse has
 * settled both.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <vector>

#include "base/byte_size.h"

namespace app {

namespace {

constexpr const char* kProgram = "ossivane-host";

// The flags decide which options AddCommand registers. file serves twice: as the name of the CLI11
// positional and as the usage word in NeedsFile's message.
struct Command {
  const char* name;
  const char* summary;
  const char* file;  // the file it takes, none for no file
  const char* fileHelp;
  bool writes;  // takes --out, --frames, --obj, --no-pictures, --no-viewer, --bake, --meshopt, --influences, --threads,
                // --instances and --max-output
  bool scenes;  // takes --scenes
  bool serves;  // takes --port
};

// merge is also singled out by name in AddCommand and NeedsFile, and main.cpp compares the command
// with these names, so renaming a row means changing those places with it.
const Command kCommands[] = {
    {"demo", "run every example scene (*.json of the scenes folder), in name order", nullptr, nullptr, true, true,
     false},
    {"run", "build a described scene, deform it over the sampled frames, write the outputs", "SCENE.json",
     "the scene description", true, false, false},
    {"load", "load a saved scene, deform it over the sampled frames, write the outputs", "FILE.scn",
     "a scene file that run or demo wrote", true, false, false},
    {"merge", "join skinned glTF files of frame ranges of one rig into one, as one run over them all", "OUT.glb",
     "the file to write", false, false, false},
    {"view", "serve an out folder's viewer pages to a browser on this machine until Ctrl-C", "OUT_DIR",
     "the out folder of a run", false, false, true},
    {"classes", "list the loaded plug-in classes", nullptr, nullptr, false, false, false},
};

// The options and callbacks registered here keep a reference to o, so it must outlive the parse.
void AddCommand(CLI::App& app, const Command& c, Options& o) {
  CLI::App* cmd = app.add_subcommand(c.name, c.summary);
  cmd->group("Commands");
  // Words it does not know are left for ReadCommandLine, which says what they are in its own terms.
  cmd->allow_extras();
  // For merge, input is the file to be written; for the other commands that take one, it is what
  // they read.
  if (c.file != nullptr) cmd->add_option(c.file, o.input, c.fileHelp)->required()->type_name("");
  // Added after OUT.glb because CLI11 fills positionals in the order they were added: "merge a.glb
  // b.glb c.glb" gives input a.glb and parts b.glb and c.glb.
  if (std::string(c.name) == "merge")
    cmd->add_option("PART.glb", o.parts, "the skinned files of the ranges, in any order")->required()->type_name("");
  if (c.writes) {
    cmd->add_option("--out", o.out, "where the outputs go (default ./out, made when missing)")->type_name("DIR");
    cmd->add_option_function<std::string>(
           "--frames",
           [&o](const std::string& text) {
             // Parsed into a local first, so o.frames is set only by a valid range; while it is
             // unset, the run falls back on the description's frames or the keys' span.
             FrameRange range;
             std::string why;
             if (!ParseFrameRange(text, range, why)) throw CLI::ValidationError("--frames", why);
             o.frames = range;
           },
           "the frames to sample (default: the description's, else the keys' span)")
        ->type_name("FIRST:LAST:STEP");
    cmd->add_flag("--obj", o.obj, "also write one OBJ file per sampled frame");
    cmd->add_flag_callback(
        "--no-pictures", [&o] { o.pictures = false; }, "leave out the pictures (the contact sheet and the weight map)");
    cmd->add_flag_callback(
        "--no-viewer", [&o] { o.viewer = false; },
        "leave out the viewer page (NAME.html, NAME_viewer.bin and the viewer's code)");
    cmd->add_flag_callback(
        "--bake", [&o] { o.bake = true; },
        "write NAME.glb as the morph-target bake (one target a frame, plain floats) instead of the skin");
    cmd->add_flag_callback(
        "--meshopt", [&o] { o.compact = true; },
        "with --bake: the targets quantised and compressed (KHR_mesh_quantization, EXT_meshopt_compression)");
    cmd->add_flag_callback(
        "--compact",
        [&o] {
          o.bake = true;
          o.compact = true;
        },
        "the older name of --bake --meshopt");
    // CLI11 runs these callbacks in the order the options were added, not typed, so this one has
    // the last word on compact when --meshopt or --compact is given as well.
    cmd->add_flag_callback(
        "--no-compact",
        [&o] {
          o.bake = true;
          o.compact = false;
        },
        "the older name of --bake");
    cmd->add_option_function<std::string>(
           "--influences",
           [&o](const std::string& text) {
             // Digits only, at most four: signs, spaces and trailing letters are refused, and
             // std::stoi cannot throw or overflow. "0012" gives 12; "12345" is refused.
             const bool digits =
                 !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos;
             // 0 stands for unreadable text as well as a typed 0, so the one test below refuses
             // both.
             const int n = digits ? std::stoi(text) : 0;
             if (n < 1)
               throw CLI::ValidationError("--influences", "\"" + text + "\" is not a number of influences from 1");
             o.influences = n;
           },
           "the skin keeps each point's N strongest bone weights, renormalised (default: every one); the summary "
           "says how far that moves the points")
        ->type_name("N");
    cmd->add_option_function<std::string>(
           "--threads",
           [&o](const std::string& text) {
             // The digit test also keeps out "-1", which std::stoul would accept and wrap to a
             // huge value. Numbers such as 1025 pass it and are stopped by the range test.
             const bool digits =
                 !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos;
             const unsigned n = digits ? static_cast<unsigned>(std::stoul(text)) : 0;
             if (n < 1 || n > 1024)
               throw CLI::ValidationError("--threads", "\"" + text + "\" is not a number of threads from 1 to 1024");
             o.threads = n;
           },
           "threads for the program's own work and modifier instances evaluating frames at once (default: every "
           "core; 1: all on one thread); the outputs are the same for any number")
        ->type_name("N");
    cmd->add_option_function<std::string>(
           "--instances",
           [&o](const std::string& text) {
             const bool digits =
                 !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos;
             const unsigned n = digits ? static_cast<unsigned>(std::stoul(text)) : 0;
             // main.cpp reads 0 as "not given", so a typed 0 is refused here. The number is only a
             // ceiling: --threads 4 --instances 8 over 3 frames asks for 3, and memory may lower
             // that further.
             if (n < 1 || n > 1024)
               throw CLI::ValidationError("--instances", "\"" + text + "\" is not a number of instances from 1 to 1024");
             o.instances = n;
           },
           "modifier instances evaluating the frames at once, each a copy of the scene, at most --threads and what "
           "the memory holds (default: as many as keep the program's own work on the frames busy)")
        ->type_name("N");
    cmd->add_option_function<std::string>(
           "--max-output",
           [&o](const std::string& text) {
             std::string why;
             // Writes straight into the options; on failure the throw leaves the result Wrong, so
             // main.cpp does not use the value.
             if (!ParseByteSize(text, o.maxOutput, why)) throw CLI::ValidationError("--max-output", why);
           },
           "refuse a run whose outputs would take more than SIZE together (default 4G)")
        ->type_name("SIZE");
  }
  // A server loads no plug-in: it only hands out files.
  if (c.serves)
    cmd->add_option("--port", o.port, "the port to serve on, on 127.0.0.1 (default: a free one)")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535));
  else if (std::string(c.name) != "merge")
    cmd->add_option("--plugins", o.plugins, "the plug-in folder (default: plugins beside the executable)")
        ->type_name("DIR");
  if (c.scenes) cmd->add_option("--scenes", o.scenes, "the folder of example scenes")->type_name("DIR");
  CLI::Option* verbose =
      cmd->add_flag("--verbose", o.verbose, "echo the host's debug log and the run's size estimate on standard error");
  CLI::Option* quiet = cmd->add_flag("--quiet", o.quiet, "print nothing but errors");
  // Giving both raises a ParseError, which ReadCommandLine reports as a wrong command line.
  verbose->excludes(quiet);
}

bool IsOptionOfACommand(const CLI::App& app, std::string word) {
  // "--out=dir" is looked up as "--out"; without '=', find gives npos and the whole word is kept.
  word = word.substr(0, word.find('='));
  // The empty filter makes CLI11 return every subcommand; the call without an argument would
  // return only the parsed ones.
  for (const CLI::App* cmd : app.get_subcommands({}))
    for (const CLI::Option* opt : cmd->get_options())
      if (opt->check_name(word)) return true;
  return false;
}

// Null when no command was recognised. require_subcommand(1) lets at most one be parsed, so the
// first match is the one.
const CLI::App* ParsedCommand(const CLI::App& app) {
  for (const CLI::App* cmd : app.get_subcommands({}))
    if (cmd->parsed()) return cmd;
  return nullptr;
}

// The words CLI11 left over: before or without a command, or after a command that had no use for them.
std::string LeftOver(const CLI::App& app, const CLI::App* cmd) {
  // remaining() does not descend into the subcommand, which is what keeps words before the command
  // apart from those after it.
  const std::vector<std::string> before = app.remaining();
  // An empty argument counts as a word, and testing for it first protects the look at its first
  // character.
  const bool word = !before.empty() && (before.front().empty() || before.front()[0] != '-');
  if (cmd == nullptr)
    return word ? "unknown command " + before.front()
                : "no command given (" + std::string(kProgram) + " --help lists the commands)";
  if (!before.empty()) {
    const std::string& w = before.front();
    if (word) return "unexpected argument " + w;
    // "--out x run a.json" lands here: run knows --out, so the message shows it in its place,
    // "ossivane-host run --out ...".
    if (IsOptionOfACommand(app, w))
      return w + ": options follow the command (" + kProgram + " " + cmd->get_name() + " " + w + " ...)";
    return "unknown option " + w + " (" + kProgram + " --help lists the commands)";
  }
  const std::vector<std::string> after = cmd->remaining();
  if (after.empty()) return "";
  const std::string& w = after.front();
  const std::string hint = " (" + std::string(kProgram) + " " + cmd->get_name() + " --help lists its options)";
  if (!w.empty() && w[0] == '-') return "unknown option " + w + hint;
  return "unexpected argument " + w + hint;
}

// A command's file is the only thing CLI11 is told is required.
std::string NeedsFile(const CLI::App& cmd, const std::string& what) {
  // A missing file for run gives "run needs a file (ossivane-host run SCENE.json)". merge names
  // both of its positionals, whichever is missing.
  for (const Command& c : kCommands)
    if (cmd.get_name() == c.name && c.file != nullptr)
      return cmd.get_name() + " needs " + (std::string(c.name) == "merge" ? "files" : "a file") + " (" + kProgram +
             " " + c.name + " " + c.file + (std::string(c.name) == "merge" ? " PART.glb..." : "") + ")";
  return cmd.get_name() + ": " + what;
}

}  // namespace

// kind starts as Wrong, so an early return that sets only text reports an error; Run is set at the
// very end, after every check.
CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  Options& o = result.options;
  CLI::App
      app("Builds scenes, deforms them with the modifier plug-in and writes the frames, pictures and scene "
          "files.",
          kProgram);
  app.set_version_flag("--version", std::string(kProgram) + " " + OSSIVANE_VERSION);
  app.require_subcommand(1);
  // Without this, CLI11 would throw on a stray word and LeftOver would not get to word the
  // message.
  app.allow_extras();
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->column_width(31);
  for (const Command& c : kCommands) AddCommand(app, c, o);
  // After the commands, which would inherit it.
  app.footer(std::string(kProgram) + " COMMAND --help lists the options of a command.");

  try {
    // The specific catches must stay ahead of ParseError, their common base, or a request for help
    // would be reported as an error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The help of the command given, or of the program.
    result.kind = CommandLine::Kind::Help;
    // CLI11 hands this on to the parsed subcommand, if there is one.
    result.text = app.help();
    return result;
  } catch (const CLI::CallForVersion& e) {
    result.kind = CommandLine::Kind::Version;
    result.text = std::string(e.what()) + "\n";
    return result;
  } catch (const CLI::RequiredError& e) {
    // The command is missing, or the file of the command.
    const CLI::App* cmd = ParsedCommand(app);
    result.text = cmd == nullptr ? LeftOver(app, nullptr) : NeedsFile(*cmd, e.what());
    return result;
  } catch (const CLI::ParseError& e) {
    const CLI::App* cmd = ParsedCommand(app);
    // "run a.json --threads 0" ends as: --threads: "0" is not a number of threads from 1 to 1024
    // (ossivane-host run --help lists its options).
    result.text = std::string(e.what()) + " (" + kProgram + (cmd ? " " + cmd->get_name() : std::string()) +
                  " --help lists " + (cmd ? "its options" : "the commands") + ")";
    return result;
  }
  // Not null from here on: a parse without a command has already thrown RequiredError.
  const CLI::App* cmd = ParsedCommand(app);
  result.text = LeftOver(app, cmd);
  if (!result.text.empty()) return result;
  // --compact passes, since it sets bake too; only --meshopt on its own is caught.
  if (o.compact && !o.bake) {
    result.text = "--meshopt compresses the bake's morph targets: give it with --bake";
    return result;
  }
  // A typed value is at least 1, so above 0 means the option was given. --compact and --no-compact
  // conflict with it as well, because both set bake.
  if (o.influences > 0 && o.bake) {
    result.text = "--influences is the skin's, and --bake writes the bake instead";
    return result;
  }
  o.command = cmd->get_name();
  result.kind = CommandLine::Kind::Run;
  return result;
}

}  // namespace app
