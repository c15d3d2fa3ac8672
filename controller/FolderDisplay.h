// How the controller shows a folder text: a server address that carries a password
// (ftp://user:secret@host/dir) is shown without it (ftp://user@host/dir). Every folder
// text the controller prints or puts into JSON goes through here, so what a terminal,
// a script or a log of either sees never holds the password.
#pragma once

#include <string>

std::string DisplayFolder(const std::string& folder);
