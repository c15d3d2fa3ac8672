// The commands of quillmere and where they are registered. Each command lives in a file
// of its own (ListCommand.cpp, RunCommand.cpp, ...) and registers itself with one line at
// namespace scope of that file:
//
//   static const TCommandRegistration kRegistration(MakeListCommand);
//
// where MakeListCommand returns its TCommandSpec. Nothing else needs to change to add a
// command: the main routine, the help and the list of commands read the registry. (The
// controller's sources are linked as object files, never through an archive, so no
// registration is dropped by the linker.)
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "controller/Options.h"

class TCommandContext;

struct TCommandSpec {
  std::string Name;     // "list"
  int Order = 0;        // place in the list of commands (help), smallest first
  std::string Summary;  // one line for the list of commands
  std::string Usage;    // the words after "quillmere <name>": "TASK [--json]"
  std::string Description;  // further lines of help (may be empty)
  std::vector<TOptionSpec> Options;
  size_t MinArguments = 0;
  size_t MaxArguments = 0;  // SIZE_MAX: any number
  // Runs the command; returns its exit status, or throws TControllerError.
  std::function<int(TCommandContext&, const TParsedArgs&)> Run;
};

class TCommandRegistration {
 public:
  explicit TCommandRegistration(TCommandSpec (*make)());
};

// Every registered command, by Order then name.
std::vector<const TCommandSpec*> RegisteredCommands();
// The command of that name; null when there is none.
const TCommandSpec* FindCommand(const std::string& name);
// The full help of one command.
std::string CommandHelp(const TCommandSpec& spec);
