// How a finished run ends `quillmere run`: the exit status of each outcome the run
// records (its ErrorState). Pure; any thread.
#pragma once

#include "controller/ExitStatus.h"
#include "libs/base/TaskTypes.h"

// kExitOk for a successful run; kExitFilesFailed, kExitStopped, kExitConfigError for the
// outcomes of those names (every refusal of the configuration check is one); kExitFailure
// for the rest (a listing error, a record that could not be saved, an unknown error).
TExitStatus RunExitStatus(TErrorState outcome);
