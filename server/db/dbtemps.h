// Temporary files a server process makes on its way to a whole file (a
// checkpoint, a digest, a compressed rotated journal, a table made aside,
// an archive): which process holds them, and the sweep of those in the
// server root that a process now dead left. Process-wide; the working
// folder is the server root.

#ifndef QX_SERVER_DB_DBTEMPS_H
#define QX_SERVER_DB_DBTEMPS_H

#include <string>
#include <vector>

// A process that makes temporaries holds, until it ends, a lock on the byte
// of its process id in "server.temps" in the working folder; the system
// lets go of it when the process dies however it dies. Taken before the
// first temporary is made.
void DbHoldTemps();
// Whether a live process of that id holds its temporaries so.
bool DbTempsHeld(long pid);

// The process id in a temporary's name, "tmp.<pid>.<n>" as temporary names
// are made; 0 for any other name.
long DbTempPid(const char* name);
// The same for a table made aside before it is linked in under its name:
// "<table>.new.<pid>", and its record of pages in flight after it; the
// redo file and the restore's mark are made aside so too.
long DbTableAsidePid(const char* name);
// The name a table is made under aside, by this process.
std::string DbTableAsideName(const char* table);

// Removes the temporaries directly in dir (not below it) that no live
// process holds, this one's aside, and with tables (the server root) the
// tables made aside too; their paths go to removed when given. Their
// number.
int DbRemoveStrandedTemps(const std::string& dir, bool tables, std::vector<std::string>* removed);

// Removes the temporaries directly in dir (a folder other programs may
// share, such as TEMP) named for one of the processes, each of which has
// ended: only when no live process holds them and no process of that id
// runs again. Their paths go to removed when given; their number.
int DbRemoveTempsOf(const std::string& dir, const std::vector<long>& ended,
                    std::vector<std::string>* removed);

#endif
