// The flags of "user-pull" (ServerCommandFlags("pull")): which combinations stand, and the repeat
// and retry waits they give.

#ifndef QX_SERVER_RH_RHPULL_H
#define QX_SERVER_RH_RHPULL_H

class Error;
class Options;

struct RhPullTiming {
  int intervalMs = 0;    // 0: one round
  int retryMs = 60000;   // after a failed round
};

// Every rule is checked; any broken one sets the usage error.
bool RhCheckPullFlags(Options& o, RhPullTiming& t, Error* e);

#endif
