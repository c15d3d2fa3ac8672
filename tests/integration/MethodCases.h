// The synchronisation methods on a first run and a later run with changes on both sides:
// one table for local and remote targets alike.
#pragma once

#include <string>

struct TMethodCase {
  const char* name;
  int method;
  const char* firstSource;  // both trees after the first run
  const char* firstTarget;
  const char* laterSource;  // both trees after the later run
  const char* laterTarget;
};

// Fixture times (Unix seconds): the later, the newer.
inline const std::string kT0 = "@1700000000", kT1 = "@1700010000", kT2 = "@1700020000";

// Before the first run.
inline const std::string kFirstSourceTree = "a.txt" + kT0 + "=A;sub/b.txt" + kT0 + "=B;both.txt" + kT1 + "=src-new";
inline const std::string kFirstTargetTree = "both.txt" + kT0 + "=dst-old;d.txt" + kT0 + "=D";
// Before the later run: in the source a.txt changed and new.txt added (sub/b.txt is
// deleted); in the target dnew.txt added (both.txt is deleted).
inline const std::string kLaterSourceChanges = "a.txt" + kT2 + "=A2;new.txt" + kT2 + "=N";
inline const std::string kLaterTargetChanges = "dnew.txt" + kT2 + "=DN";

inline const TMethodCase kMethodCases[] = {
    {"update", 0,
     "a.txt=A;both.txt=src-new;sub/;sub/b.txt=B",
     "a.txt=A;both.txt=src-new;d.txt=D;sub/;sub/b.txt=B",
     "a.txt=A2;both.txt=src-new;new.txt=N;sub/",
     "a.txt=A2;both.txt=src-new;d.txt=D;dnew.txt=DN;new.txt=N;sub/;sub/b.txt=B"},
    {"update and delete", 1,
     "a.txt=A;both.txt=src-new;sub/;sub/b.txt=B",
     "a.txt=A;both.txt=src-new;sub/;sub/b.txt=B",
     "a.txt=A2;both.txt=src-new;new.txt=N;sub/",
     "a.txt=A2;both.txt=src-new;new.txt=N;sub/"},
    {"exact copy", 2,
     "a.txt=A;both.txt=src-new;sub/;sub/b.txt=B",
     "a.txt=A;both.txt=src-new;sub/;sub/b.txt=B",
     "a.txt=A2;both.txt=src-new;new.txt=N;sub/",
     "a.txt=A2;both.txt=src-new;new.txt=N;sub/"},
    {"two-way", 3,
     "a.txt=A;both.txt=src-new;d.txt=D;sub/;sub/b.txt=B",
     "a.txt=A;both.txt=src-new;d.txt=D;sub/;sub/b.txt=B",
     "a.txt=A2;d.txt=D;dnew.txt=DN;new.txt=N;sub/",
     "a.txt=A2;d.txt=D;dnew.txt=DN;new.txt=N;sub/"},
    {"two-way without deletions", 4,
     "a.txt=A;both.txt=src-new;d.txt=D;sub/;sub/b.txt=B",
     "a.txt=A;both.txt=src-new;d.txt=D;sub/;sub/b.txt=B",
     "a.txt=A2;both.txt=src-new;d.txt=D;dnew.txt=DN;new.txt=N;sub/;sub/b.txt=B",
     "a.txt=A2;both.txt=src-new;d.txt=D;dnew.txt=DN;new.txt=N;sub/;sub/b.txt=B"},
};
