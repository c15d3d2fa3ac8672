// The service's log: one line per event on standard error, which systemd hands to the
// journal. Under systemd (JOURNAL_STREAM set) each line carries its syslog priority as
// a "<N>" prefix, which the journal reads; elsewhere lines start with "corvale: ".
// Thread-safe (one write per line).
#pragma once

#include <string>

constexpr int kJournalError = 3;
constexpr int kJournalWarning = 4;
constexpr int kJournalNotice = 5;
constexpr int kJournalInfo = 6;

void JournalLine(int priority, const std::string& text);
