// StreamViewBuilder: what the data manager needs of the generator that turns
// the path lines of a stream hierarchy into a view. The data manager creates
// one per generation, feeds it every path line from the stream up to the top
// of its hierarchy, asks once for a mapping (the caller's to delete) and
// deletes the builder. Create makes the stream view generator unless a
// test installed another factory (once, before any thread is started).

#ifndef QX_SERVER_DM_STREAMVIEWBUILDER_H
#define QX_SERVER_DM_STREAMVIEWBUILDER_H

#include "support/strbuf.h"

class Error;
class MapTable;

class StreamViewBuilder {
 public:
  typedef StreamViewBuilder* (*Factory)();

  StreamViewBuilder() = default;
  virtual ~StreamViewBuilder();
  StreamViewBuilder(const StreamViewBuilder&) = delete;
  StreamViewBuilder& operator=(const StreamViewBuilder&) = delete;

  // One stored path line. isVirtual: the line's stream was virtual when its
  // path set was saved; type: the stored path type (0 share ... 5 Ignored).
  virtual void AddPath(const StrPtr& stream, const StrPtr& parent, int isVirtual, int type,
                       const StrPtr& viewPath, const StrPtr& depotPath, Error* e) = 0;
  // Depot paths on the left, //client/... on the right (relative "..."
  // with an empty client name).
  virtual MapTable* BuildClientView(const StrPtr& client, Error* e) = 0;
  // The view of the stream itself against its parent; keepAll maps every
  // path, not only those shared at every level.
  virtual MapTable* BuildBranchView(Error* e, int keepAll) = 0;

  // A new builder from the installed factory.
  static StreamViewBuilder* Create();
  // Null puts the generator back. Returns the factory installed before.
  static Factory Install(Factory f);
};

#endif
