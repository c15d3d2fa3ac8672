// Facts about this process and its user: where the executable lives, the private
// runtime folder, the user's language from the locale.
#pragma once

#include <string>

namespace platform {

// Folder of /proc/self/exe, with a trailing "/".
std::string ExecutableFolder();

// $XDG_RUNTIME_DIR/quillmere/ when XDG_RUNTIME_DIR is set, else /tmp/quillmere-<uid>/;
// created with mode 0700 (and refused when it belongs to someone else). Trailing "/".
// Empty when it cannot be created or is not private.
std::string RuntimeFolder();

// Windows-style language identifier of the user's locale (LC_ALL, LC_MESSAGES, LANG):
// primary language in the low 10 bits, sub-language above (e.g. de -> 0x0407,
// zh_TW -> 0x0404, zh_CN -> 0x0804, en -> 0x0409). 0 when unknown.
int UserDefaultLanguageId();
// The same from a locale text such as "de_DE.UTF-8" (exposed for tests).
int LanguageIdFromLocale(const std::string& locale);

}  // namespace platform
