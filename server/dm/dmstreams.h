// Constants and small helpers of streams: stored type and path-type codes,
// the status bits the integration bookkeeping clears, the walk limit, and
// feeding a path set to a stream view builder. The stream operations
// themselves are DmContext methods. No state.

#ifndef QX_SERVER_DM_DMSTREAMS_H
#define QX_SERVER_DM_DMSTREAMS_H

#include "server/dm/dmrows.h"
#include "support/strbuf.h"

class DbArray;
class DbTable;
class Error;
class StreamViewBuilder;

// STtype and TVtype.
enum DmtStreamType {
  DmtStreamMainline = 0,
  DmtStreamRelease = 1,
  DmtStreamDevelopment = 2,
  DmtStreamVirtual = 3,
};

// TVpath.
enum DmtStreamPathType {
  DmtPathShare = 0,
  DmtPathIsolate = 1,
  DmtPathImport = 2,
  DmtPathExclude = 3,
  DmtPathRemapped = 4,
  DmtPathIgnored = 5,
};

// A walk up the parents longer than this is taken for a loop.
constexpr int kDmtStreamMaxDepth = 1000;

// STstatus bits 0-3 and 0-1; with bit 2 set a new change clears all four.
constexpr int kDmtStreamStatusLow4 = 0xf;
constexpr int kDmtStreamStatusLow2 = 0x3;
constexpr int kDmtStreamStatusFullReset = 0x4;

// The STparent of a stream without parent: "none".
const StrPtr& DmtNoStreamParent();

// Whether row (the stream name) is the top of its hierarchy: its parent is
// "none" or the stream itself.
bool DmtIsTopOfStreams(const DmrStream& row, const StrPtr& name);

// Reads the row of name (the count-th stream of stream's hierarchy, 0 for
// stream itself) from db.stream. Missing: false, with the unknown-stream
// error for the first and the broken-hierarchy error for an ancestor.
bool DmtGetStreamOfHierarchy(DbTable* t, const StrPtr& name, const StrPtr& stream, int count,
                             DmrStream& row, Error* e);

// AddPath for every row (DmrTemplate) of paths, stopping at an error.
void DmtAddStreamPaths(StreamViewBuilder& b, const StrPtr& stream, const StrPtr& parent,
                       DbArray& paths, Error* e);

#endif
