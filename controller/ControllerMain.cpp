/*
 * Parses the options before the command, finds the registered command, checks its options and
 * argument count, then runs it with a fresh context. ControllerMain wraps this so that every
 * exception becomes one line on standard error and an exit status. It then flushes standard output
 * and frees the singletons.
 */
#include "controller/ControllerMain.h"

#include <cerrno>
#include <cstdio>
#include <exception>

#include "controller/Command.h"
#include "controller/CommandContext.h"
#include "controller/ExitStatus.h"
#include "libs/base/MainThread.h"
#include "libs/config/Config.h"
#include "libs/config/Debug.h"
#include "libs/res/Res.h"
#include "libs/utils/FolderDisplay.h"
#include "platform/Folders.h"
#include "platform/SystemError.h"
#include "platform/SystemInfo.h"

#ifndef QM_VERSION
// Used by --version when the build defines no version.
#define QM_VERSION "unknown"
#endif

namespace {

std::string GeneralHelp() {
  std::string text =
      "Usage: quillmere [--config DIR] COMMAND [ARGUMENTS] [OPTIONS]\n\n"
      "Creates, inspects, runs and follows the synchronisation tasks of a configuration folder.\n\n"
      "Commands:\n";
  // Pads every name to the longest plus three spaces. With a longest name of 8 letters, "list"
  // gets 8 + 3 - 4 = 7 spaces, so each summary starts in the same column.
  size_t width = 0;
  for (const TCommandSpec* spec : RegisteredCommands()) width = std::max(width, spec->Name.size());
  for (const TCommandSpec* spec : RegisteredCommands())
    text += "  " + spec->Name + std::string(width + 3 - spec->Name.size(), ' ') + spec->Summary + "\n";
  text +=
      "\nOptions:\n"
      "  --config DIR   use DIR as the configuration folder (default: $QUILLMERE_CONFIG_DIR,\n"
      "                 else /var/lib/quillmere, else ~/.config/quillmere)\n"
      "  --help         show this help; \"quillmere COMMAND --help\" shows a command's\n"
      "  --version      show the version\n\n"
      "Exit status:\n";
  for (const TExitStatusRow& row : ExitStatusTable())
    text += (row.Status < 10 ? "  " : " ") + std::to_string(row.Status) + "  " + row.Meaning + "\n";
  return text;
}

// The configuration folder for this process and every program it starts (brindle reads
// the same variable). Made when missing, as the engine makes the folder it is given.
void UseConfigFolder(const std::string& dir) {
  if (dir.empty()) throw TControllerError(kExitUsage, "--config needs a folder");
  // Made absolute so the value still means the same folder to any process that reads the variable
  // from another working folder.
  const std::string absolute = platform::AbsolutePath(dir);
  if (absolute.empty()) throw TControllerError(kExitFailure, "the working folder cannot be read");
  platform::SetEnvironmentVariable("QUILLMERE_CONFIG_DIR", absolute);
}

int Dispatch(const std::vector<std::string>& args) {
  size_t i = 0;
  std::string configDir;
  bool haveConfig = false;
  // Takes leading words that start with '-' and are longer than one character. A lone "-" ends the
  // loop and is taken as the command name.
  for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
    const std::string& word = args[i];
    if (word == "--help" || word == "-h") {
      std::fputs(GeneralHelp().c_str(), stdout);
      return kExitOk;
    }
    if (word == "--version") {
      std::printf("quillmere %s\n", QM_VERSION);
      return kExitOk;
    }
    // rfind at position 0 tests for the prefix. substr(9) skips the 9 characters of "--config=",
    // and "--config=" alone leaves an empty folder that UseConfigFolder refuses.
    if (word == "--config" || word.rfind("--config=", 0) == 0) {
      if (word == "--config") {
        if (i + 1 >= args.size()) throw TControllerError(kExitUsage, "--config needs a folder");
        configDir = args[++i];
      } else {
        configDir = word.substr(9);
      }
      haveConfig = true;
      continue;
    }
    throw TControllerError(kExitUsage, "unknown option " + word + " (see: quillmere --help)");
  }
  // Options with no command print the general help on standard error and end with the usage
  // status.
  if (i >= args.size()) {
    std::fputs(GeneralHelp().c_str(), stderr);
    return kExitUsage;
  }
  const std::string name = args[i];
  if (name == "help") {
    if (i + 1 < args.size()) {
      const TCommandSpec* spec = FindCommand(args[i + 1]);
      if (!spec) throw TControllerError(kExitUsage, "no command \"" + args[i + 1] + "\" (see: quillmere --help)");
      std::fputs(CommandHelp(*spec).c_str(), stdout);
    } else {
      std::fputs(GeneralHelp().c_str(), stdout);
    }
    return kExitOk;
  }
  const TCommandSpec* spec = FindCommand(name);
  if (!spec) throw TControllerError(kExitUsage, "no command \"" + name + "\" (see: quillmere --help)");

  const TParsedArgs parsed =
      ParseOptions(name, spec->Options, std::vector<std::string>(args.begin() + i + 1, args.end()));
  if (parsed.Has("--help")) {
    std::fputs(CommandHelp(*spec).c_str(), stdout);
    return kExitOk;
  }
  // A --config after the command overrides one given before it.
  if (parsed.Has("--config")) {
    configDir = parsed.Value("--config");
    haveConfig = true;
  }
  const size_t count = parsed.Arguments().size();
  if (count < spec->MinArguments)
    throw TControllerError(kExitUsage, "quillmere " + name + " " + spec->Usage + ": missing arguments (see: quillmere " +
                                           name + " --help)");
  // Index MaxArguments is the first surplus word: with a maximum of 1 and two given, args[1] is
  // named.
  if (count > spec->MaxArguments)
    throw TControllerError(kExitUsage, "unexpected argument \"" + parsed.Arguments()[spec->MaxArguments] +
                                           "\" (see: quillmere " + name + " --help)");
  // Applied only after every usage check, so a usage error ends before the environment variable is
  // set.
  if (haveConfig) UseConfigFolder(configDir);

  TCommandContext context;
  return spec->Run(context, parsed);
}

}  // namespace

int ControllerMain(const std::vector<std::string>& args) {
  MainThread::SetCurrentAsMain();
  int status = kExitOk;
  // TControllerError is caught first because it derives from std::runtime_error, so its Status is
  // kept rather than turned into kExitFailure.
  try {
    status = Dispatch(args);
  } catch (const TControllerError& e) {
    // FolderDisplayText hides passwords written into addresses in error text too.
    std::fprintf(stderr, "quillmere: %s\n", FolderDisplayText(e.what()).c_str());
    status = e.Status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmere: %s\n", FolderDisplayText(e.what()).c_str());
    status = kExitFailure;
  } catch (...) {
    std::fprintf(stderr, "quillmere: unexpected failure\n");
    status = kExitFailure;
  }
  // Output to a closed pipe (EPIPE) is not reported. Any other write failure turns a success into
  // kExitFailure but keeps an earlier failing status.
  if (std::fflush(stdout) != 0 && errno != EPIPE) {
    std::fprintf(stderr, "quillmere: cannot write the output: %s\n", platform::SystemErrorText(errno).c_str());
    if (status == kExitOk) status = kExitFailure;
  }
  TRes::FreeInstance();
  TDebug::FreeInstance();
  TConfig::FreeInstance();
  return status;
}
