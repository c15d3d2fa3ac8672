#include "controller/Options.h"

#include <algorithm>

#include "controller/ExitStatus.h"

bool TParsedArgs::Has(const std::string& name) const {
  return std::any_of(FUses.begin(), FUses.end(), [&](const TOptionUse& u) { return u.Name == name; });
}

std::string TParsedArgs::Value(const std::string& name, const std::string& def) const {
  for (auto it = FUses.rbegin(); it != FUses.rend(); ++it)
    if (it->Name == name && !it->Values.empty()) return it->Values.front();
  return def;
}

std::vector<std::string> TParsedArgs::Values(const std::string& name) const {
  std::vector<std::string> values;
  for (const TOptionUse& use : FUses)
    if (use.Name == name && !use.Values.empty()) values.push_back(use.Values.front());
  return values;
}

const std::vector<TOptionSpec>& CommonOptions() {
  static const std::vector<TOptionSpec> options = {
      {"--config", {"DIR"}, "use DIR as the configuration folder", false},
      {"--help", {}, "show this help and end", false},
  };
  return options;
}

namespace {

const TOptionSpec* FindOption(const std::vector<TOptionSpec>& options, const std::string& name) {
  for (const auto* list : {&options, &CommonOptions()})
    for (const TOptionSpec& spec : *list)
      if (spec.Name == name) return &spec;
  return nullptr;
}

[[noreturn]] void Usage(const std::string& command, const std::string& what) {
  throw TControllerError(kExitUsage, what + " (see: quillmere " + command + " --help)");
}

}  // namespace

TParsedArgs ParseOptions(const std::string& command, const std::vector<TOptionSpec>& options,
                         const std::vector<std::string>& args) {
  TParsedArgs parsed;
  bool onlyArguments = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string word = args[i];
    if (onlyArguments || word.size() < 2 || word[0] != '-') {
      parsed.AddArgument(word);
      continue;
    }
    if (word == "--") {
      onlyArguments = true;
      continue;
    }
    if (word == "-h") word = "--help";
    std::string inlineValue;
    bool hasInline = false;
    if (const size_t eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = word.substr(eq + 1);
      word.resize(eq);
      hasInline = true;
    }
    const TOptionSpec* spec = FindOption(options, word);
    if (!spec) Usage(command, "unknown option " + word + " for " + command);
    if (!spec->Repeatable && parsed.Has(spec->Name))
      Usage(command, spec->Name + " may be given only once");
    TOptionUse use{spec->Name, {}};
    const size_t count = spec->ValueNames.size();
    if (hasInline) {
      if (count != 1) Usage(command, spec->Name + " takes " +
                                         (count == 0 ? std::string("no value") : "its values as separate words"));
      use.Values.push_back(inlineValue);
    } else {
      for (size_t v = 0; v < count; ++v) {
        if (i + 1 >= args.size()) {
          std::string wanted;
          for (const auto& n : spec->ValueNames) wanted += " " + n;
          Usage(command, spec->Name + " needs" + wanted);
        }
        use.Values.push_back(args[++i]);
      }
    }
    parsed.AddUse(std::move(use));
  }
  return parsed;
}

std::string OptionsHelp(const std::vector<TOptionSpec>& options) {
  std::vector<std::pair<std::string, std::string>> rows;
  size_t width = 0;
  for (const TOptionSpec& spec : options) {
    std::string left = "  " + spec.Name;
    for (const auto& n : spec.ValueNames) left += " " + n;
    width = std::max(width, left.size());
    rows.emplace_back(left, spec.Help);
  }
  std::string text;
  for (const auto& [left, help] : rows)
    text += left + std::string(width + 2 - left.size(), ' ') + help + "\n";
  return text;
}
