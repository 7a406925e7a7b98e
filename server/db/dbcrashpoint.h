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

#ifdef QX_CRASH_POINTS
void DbCrashPointRecord();
void DbCrashPoint(const char* name);
// Arms (counts from zero again) or disarms the points.
void DbCrashPointArm(bool on);
#else
inline void DbCrashPointRecord() {}
inline void DbCrashPoint(const char*) {}
inline void DbCrashPointArm(bool) {}
#endif

#endif
