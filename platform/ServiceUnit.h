// The schedule service as systemd knows it: the unit's name, its text and where it is
// written. Shared by the service program (/install, /uninstall) and the service manager.
// Pure functions except WriteServiceUnit and RemoveServiceUnit (files only).
#pragma once

#include <string>

namespace platform {

constexpr const char* kScheduleServiceName = "QMScheduleService";
constexpr const char* kScheduleServiceDisplayName = "Quillmere Schedule Service";
constexpr const char* kScheduleServiceDescription = "Run scheduled tasks and real time sync tasks";

// "QMScheduleService.service" for "QMScheduleService".
std::string ServiceUnitName(const std::string& serviceName);

// Where unit files are written: $QUILLMERE_UNIT_DIR when set (tests, packaging), else
// /etc/systemd/system (the system manager) or $XDG_CONFIG_HOME/systemd/user (a user
// manager). With a trailing "/".
std::string ServiceUnitFolder(bool userManager = false);

// True when `account` is a name systemd accepts for User= (letters, digits, ".", "_",
// "-", not starting with "-" or a digit-only name); anything else could change the unit.
bool ValidServiceAccount(const std::string& account);

// The unit: Type=notify, started at boot (WantedBy=multi-user.target), stopped with
// SIGTERM to the service only (runs it started get time to end and report), restarted
// when it fails. `account` empty = the manager's default (root for the system manager);
// else User=account. Empty text when the program path holds control characters or the
// account is not valid.
std::string ServiceUnitText(const std::string& programPath, const std::string& account,
                            bool userManager = false);

// Writes the unit atomically (mode 0644: the manager reads it). 0 or errno (EINVAL for a
// path or account refused by ServiceUnitText).
int WriteServiceUnit(const std::string& folder, const std::string& serviceName,
                     const std::string& programPath, const std::string& account,
                     bool userManager = false);
// Removes the unit file. 0, or errno (ENOENT when there was none).
int RemoveServiceUnit(const std::string& folder, const std::string& serviceName);

}  // namespace platform
