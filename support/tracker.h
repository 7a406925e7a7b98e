// Tracker: whether a measured quantity of a command is big enough to be
// reported at a tracking level (-1 to 5; higher levels report less). A plain
// value holding the level; the threshold table is constant, so any number
// of trackers may be used from any threads.

#ifndef QX_SUPPORT_TRACKER_H
#define QX_SUPPORT_TRACKER_H

// The measures with a row in the threshold table.
enum TrackerType : int {
  TT_FATALS = 0,           // fatal errors
  TT_AUTHFAILS = 1,        // failed authentications
  TT_LAPSE = 2,            // elapsed milliseconds
  TT_CPU = 3,              // processor milliseconds
  TT_LOCKS = 4,            // lock counts
  TT_ROWS_READ = 5,
  TT_ROWS_WRITTEN = 6,
  TT_PAGES_READ = 7,
  TT_PAGES_WRITTEN = 8,
  TT_READ_WAIT = 9,        // milliseconds waited for read locks
  TT_WRITE_WAIT = 10,
  TT_READ_HELD = 11,       // milliseconds read locks were held
  TT_WRITE_HELD = 12,
  TT_BLOCKED = 13,         // a table set's blocked flag
  TT_RESEQUENCED = 14,     // internal B-tree nodes resequenced
  TT_RPC_MSGS = 15,        // RPC messages sent and received
  TT_RPC_MBYTES = 16,      // RPC megabytes sent and received
  TT_RPC_ERRORS = 17,      // 1 when the connection failed
  TT_18 = 18,
  TT_19 = 19,
  TT_COUNT = 20,
};

class Tracker {
 public:
  static const int kMinLevel = -1;
  static const int kMaxLevel = 5;

  explicit Tracker(int level) : level(level) {}

  // 1 when value reaches the threshold of type at the tracker's level,
  // which is first clamped into -1..5 (and stays clamped). A type outside
  // the table is never over.
  int Over(TrackerType type, int value);

  int Level() const { return level; }

  // The level that suits a server with that many users.
  static int UsersToLevel(int users);

 private:
  int level;
};

#endif
