// The scheduler library's two entry points, as the service host calls them: the first
// returns once the scheduler runs on threads of its own, the second once it has stopped
// and every run it started has ended and been recorded. Failures are written to the
// journal (standard error); the host goes on either way.
#pragma once

void StartSchedulerService();
void StopSchedulerService();
