// The options of one command: what it accepts (TOptionSpec), what a command line gave
// (TParsedArgs), and the help text made from the same description, so the two never
// disagree. "--name value", "--name=value" (one-value options) and "--" (the rest are
// arguments) are understood; every command also takes --help/-h and --config DIR.
// Failures throw TControllerError with kExitUsage.
#pragma once

#include <string>
#include <vector>

struct TOptionSpec {
  std::string Name;        // with the dashes: "--source"
  std::vector<std::string> ValueNames;  // one word per value it takes ("DIR"; "DAYS", "HH:MM")
  std::string Help;        // one line
  bool Repeatable = false;
};

struct TOptionUse {
  std::string Name;
  std::vector<std::string> Values;
};

class TParsedArgs {
 public:
  bool Has(const std::string& name) const;
  // The value of the last use of a one-value option; `def` when it was not given.
  std::string Value(const std::string& name, const std::string& def = "") const;
  // The values of every use of a one-value option, in command-line order.
  std::vector<std::string> Values(const std::string& name) const;
  // Every option use in command-line order (for options whose order matters).
  const std::vector<TOptionUse>& Uses() const { return FUses; }
  const std::vector<std::string>& Arguments() const { return FArguments; }

  void AddUse(TOptionUse use) { FUses.push_back(std::move(use)); }
  void AddArgument(std::string arg) { FArguments.push_back(std::move(arg)); }

 private:
  std::vector<TOptionUse> FUses;
  std::vector<std::string> FArguments;
};

// The options every command takes besides its own.
const std::vector<TOptionSpec>& CommonOptions();

// Parses `args` (the words after the command name) against `options` and the common
// options. Throws TControllerError(kExitUsage) for an unknown option, a missing value or
// an option given twice that may be given once. `command` names the command in messages.
TParsedArgs ParseOptions(const std::string& command, const std::vector<TOptionSpec>& options,
                         const std::vector<std::string>& args);

// "  --name VALUE    help" lines for `options`, aligned.
std::string OptionsHelp(const std::vector<TOptionSpec>& options);
