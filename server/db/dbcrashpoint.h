// Crash points of an atomic table commit, for the tests that kill a server
// inside one. They exist only in builds with QX_CRASH_POINTS (debug builds;
// release builds compile them to nothing) and fire only when QX_CRASH_AT
// names one: "record:N" after the N-th record of the group, "redo" once the
// redo file is in place, "journal" once the journal holds the group,
// "table:N" after N of its tables were written back, "done" once the
// redo file is gone again. A point that fires stops the process with
// SIGKILL, as a crash would. Only a group that arms them has them (the
// commit of a change; not the marking of its files as locked).

#ifndef QX_SERVER_DB_DBCRASHPOINT_H
#define QX_SERVER_DB_DBCRASHPOINT_H

// Fault points stand for a full disk at one write: when QX_FAIL_AT is
// "kind:N", the N-th write of that kind the process makes ("journal" for a
// journal append, "redo" for the redo file, "archive" for a block of
// archive content, "rename" for an archive renamed into place at a commit)
// of a process forked by the program (a connection's) fails with ENOSPC,
// its error set as the system's would be. True when it fired.

class Error;

#ifdef QX_CRASH_POINTS
bool DbFaultPoint(const char* kind, const char* op, const char* file, Error* e);
void DbCrashPointRecord();
void DbCrashPoint(const char* name);
// Arms (counts from zero again) or disarms the points.
void DbCrashPointArm(bool on);
#else
inline bool DbFaultPoint(const char*, const char*, const char*, Error*) { return false; }
inline void DbCrashPointRecord() {}
inline void DbCrashPoint(const char*) {}
inline void DbCrashPointArm(bool) {}
#endif

#endif
