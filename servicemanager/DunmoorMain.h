// dunmoor's main routine: the service manager window, or its command line
// ("/start": start the service without a window; "/install": install and start it, then
// end). Returns the exit code (the error code of the last install or start step).
#pragma once

#include <string>
#include <vector>

int DunmoorMain(int& argc, char** argv);
