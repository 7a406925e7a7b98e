// Crash points of an atomic table commit, for the tests that kill a server
// inside one. They exist only in builds with QX_CRASH_POINTS (debug builds;
// release builds compile them to nothing) and fire only when QX_CRASH_AT
// names one: "record:N" after the N-th record of the group, "redo" once the
// redo file is in place, "journal" once the journal holds the group,
// "table:N" after N of its tables were written back, "done" once the
// redo file is gone again. A point that fires stops the process with
// SIGKILL, as a crash would. Only a group that arms them has them (the
// commit of a change; not the marking of its files as locked), but for
// "recovered": once a dead writer's group was completed from its redo
// file, which happens outside any group.

#ifndef QX_SERVER_DB_DBCRASHPOINT_H
#define QX_SERVER_DB_DBCRASHPOINT_H

// Fault points stand for a full disk at one write: when QX_FAIL_AT is
// "kind:N", the N-th write of that kind the process makes ("journal" for a
// journal append or one piece of it, "sync" for a sync of the journal,
// "redo" for the redo file, "spill"
// for held journal text moved out of memory, "pagespill" for a held table
// page moved out of memory (BTSpill), "listspill" for a block of a
// per-file list moved out of memory (DbSpillList, and the pages of the
// case-twin sieve's hashes), "archive" for a block of
// archive content, "rename" for an archive renamed into place at a commit)
// of a process forked by the program (a connection's) fails with ENOSPC,
// its error set as the system's would be. True when it fired.

class Error;

// Cut writes stand for a process killed inside a write, which leaves the
// leading part of what it sent in the file: when QX_CRASH_AT is "page:N",
// the N-th page a process forked by the program writes to a table file
// (counting every page of each write) reaches it only in its first half,
// and the process is killed; "inflight:N" does the same to the N-th record
// of pages in flight. DbCrashPointCut gives the index, among the count
// pages of the write about to be made, of the page to cut, or -1.
//
// A full disk inside a page write leaves the same in the file, but the
// process goes on: when QX_FAIL_AT is "page:N", the N-th page written (as
// counted above) reaches the file in its first half and the write fails
// with ENOSPC. DbFaultPointCut gives that page's index, or -1.

// Hold points, for the tests that make two commands overlap on purpose:
// with QX_HOLD_DIR naming a folder, a process that reaches the point name
// writes "at.<name>" there; while "hold.<name>" is there, the first one
// to reach it takes that file (renamed "held.<name>", which gets its pid)
// and waits, bounded,
// until "go.<name>" appears, which it removes. Nothing in release builds;
// declared out of line so that every layer may place one.
void DbHoldPoint(const char* name);
// The bound of a wait the tests shorten: QX_WAIT_BOUND (seconds) in debug
// builds, else builtIn.
int DbWaitBound(int builtIn);

#ifdef QX_CRASH_POINTS
int DbCrashPointCut(const char* kind, unsigned count);
int DbFaultPointCut(const char* kind, unsigned count);
[[noreturn]] void DbCrashPointDie();
bool DbFaultPoint(const char* kind, const char* op, const char* file, Error* e);
void DbCrashPointRecord();
void DbCrashPoint(const char* name);
// Arms (counts from zero again) or disarms the points.
void DbCrashPointArm(bool on);
#else
inline int DbCrashPointCut(const char*, unsigned) { return -1; }
inline int DbFaultPointCut(const char*, unsigned) { return -1; }
[[noreturn]] inline void DbCrashPointDie() { __builtin_trap(); }
inline bool DbFaultPoint(const char*, const char*, const char*, Error*) { return false; }
inline void DbCrashPointRecord() {}
inline void DbCrashPoint(const char*) {}
inline void DbCrashPointArm(bool) {}
#endif

#endif
