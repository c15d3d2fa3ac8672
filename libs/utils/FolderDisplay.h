// The form in which a folder text or URL is shown to anyone: every log line, trace line,
// error text, controller message and window text. A login written into an address
// ("ftp://user:secret@host/dir") loses its password there ("ftp://user@host/dir"); the
// password is never shown, logged or stored by the engine.
//
// Pure; any thread may call it.
#pragma once

#include <string>
#include <string_view>

// `text` with the password removed from every "scheme://user:password@host" in it. A
// single folder text, a URL or a whole line holding several of them: everything else is
// left as it is. The user part ends at the last "@" before the first "/" after "://"
// (login names may hold an "@"); the password is what follows its first ":". Where what
// follows that ":" is no port and no "@" comes before the path, the password was typed with
// a character an address would escape ("/", a space): the login runs on to its "@".
std::string FolderDisplayText(std::string_view text);
