/*
 * Keeps the registry of command specs: each TCommandRegistration made at namespace scope calls its
 * maker and stores the spec on the heap. RegisteredCommands gives a sorted view for the help,
 * FindCommand looks one up by name, and CommandHelp assembles a command's help from its spec plus
 * the common options.
 */
#include "controller/Command.h"

#include <algorithm>
#include <memory>

namespace {

// Filled during static initialisation, before main; read-only afterwards.
std::vector<std::unique_ptr<TCommandSpec>>& Registry() {
  // A function-local static exists before its first use, so registrations from other translation
  // units work whatever order their statics are initialised in.
  static std::vector<std::unique_ptr<TCommandSpec>> registry;
  return registry;
}

}  // namespace

TCommandRegistration::TCommandRegistration(TCommandSpec (*make)()) {
  Registry().push_back(std::make_unique<TCommandSpec>(make()));
}

std::vector<const TCommandSpec*> RegisteredCommands() {
  std::vector<const TCommandSpec*> commands;
  for (const auto& spec : Registry()) commands.push_back(spec.get());
  // Order decides first and name breaks ties, so two commands with Order 50 appear alphabetically.
  std::sort(commands.begin(), commands.end(), [](const TCommandSpec* a, const TCommandSpec* b) {
    return a->Order != b->Order ? a->Order < b->Order : a->Name < b->Name;
  });
  return commands;
}

const TCommandSpec* FindCommand(const std::string& name) {
  // Scans in registration order, so if two specs share a name the first registered wins.
  for (const auto& spec : Registry())
    if (spec->Name == name) return spec.get();
  return nullptr;
}

std::string CommandHelp(const TCommandSpec& spec) {
  std::string text = "Usage: quillmere " + spec.Name + (spec.Usage.empty() ? "" : " " + spec.Usage) +
                     "\n\n" + spec.Summary + "\n";
  // A newline is added only when the description lacks one, so the text never has a doubled blank
  // line.
  if (!spec.Description.empty()) text += "\n" + spec.Description + (spec.Description.back() == '\n' ? "" : "\n");
  std::vector<TOptionSpec> all = spec.Options;
  all.insert(all.end(), CommonOptions().begin(), CommonOptions().end());
  text += "\nOptions:\n" + OptionsHelp(all);
  // The note on TASK appears only when the usage mentions TASK.
  if (spec.Usage.find("TASK") != std::string::npos)
    text += "\nTASK is a task's identifier (0012, or 12) or its name (letter case ignored).\n";
  return text;
}
