// StreamViewGen: the stream view builder that generates the client view and
// the branch view of a stream from the Paths, Remapped and Ignored lines of
// the stream and of every ancestor up to the top of its hierarchy. The
// caller feeds the lines (stream first, top last), asks once for a view,
// and deletes the generator; it owns the view it gets. TViewSpec holds one
// level, ViewHash drops repeated view lines. One thread.

#ifndef QX_SERVER_DM_STREAMVIEWGEN_H
#define QX_SERVER_DM_STREAMVIEWGEN_H

#include <memory>
#include <vector>

#include "server/dm/streamviewbuilder.h"
#include "support/maptable.h"
#include "support/strbuf.h"

class Error;

// The stored path types with 6 for an import line naming a depot path.
enum StreamPathType {
  SptShare = 0,
  SptIsolate = 1,
  SptImport = 2,
  SptExclude = 3,
  SptRemapped = 4,
  SptIgnored = 5,
  SptInclusive = 6,
};

// The character ordering the types from the most restrictive up ('0'
// Exclude ... '4' Share; '?' and '@' for Remapped and Ignored), and the
// short and long names of the traces. A type outside the table has '~'.
char StreamPathTypeChar(int type);
const char* StreamPathTypeShort(int type);
const char* StreamPathTypeLong(int type);

struct StreamPathLine {
  StrBuf depotPath;
  StrBuf viewPath;
  StrBuf stream;
  StrBuf parent;
  int type;
  int isVirtual;
};

class TViewSpec {
 public:
  TViewSpec();
  TViewSpec(const TViewSpec&) = delete;
  TViewSpec& operator=(const TViewSpec&) = delete;

  void Dump(const char* label, int withTables);

  std::vector<StreamPathLine> lines;
  StrBuf submitPath, targetPath, donorPath;
  StrBuf name, parent;
  std::unique_ptr<MapTable> rootPaths;  // view path -> depot path
  std::unique_ptr<MapTable> types;      // view path -> type characters / view path
  std::unique_ptr<MapTable> ignores;
  std::unique_ptr<MapTable> remaps;
  int isVirtual;
};

// A chained hash of keys the caller keeps alive; items are not owned.
class ViewHash {
 public:
  explicit ViewHash(int expected);
  ViewHash(const ViewHash&) = delete;
  ViewHash& operator=(const ViewHash&) = delete;

  // The bucket count for an expected number of keys.
  static int PickPrime(int count);
  static unsigned int Hash(const StrPtr& key);

  // A key already present keeps its first item.
  void Add(const StrPtr* key, void* item);
  void* Find(const StrPtr& key) const;
  void Dump(const char* label) const;

  int Buckets() const { return static_cast<int>(buckets.size()); }
  int Items() const { return items; }
  int Conflicts() const { return conflicts; }

 private:
  struct HashNode {
    unsigned int hash = 0;
    const StrPtr* key = nullptr;
    void* item = nullptr;
    std::unique_ptr<HashNode> next;
  };
  std::vector<HashNode> buckets;
  int items;
  int conflicts;
};

class StreamViewGen : public StreamViewBuilder {
 public:
  StreamViewGen();
  ~StreamViewGen() override;
  StreamViewGen(const StreamViewGen&) = delete;
  StreamViewGen& operator=(const StreamViewGen&) = delete;

  // One stored path line. isVirtual: the line's stream was virtual when its
  // path set was saved; type: the stored path type (0 share ... 5 Ignored).
  void AddPath(const StrPtr& stream, const StrPtr& parent, int isVirtual, int type,
               const StrPtr& viewPath, const StrPtr& depotPath, Error* e) override;
  // Depot paths on the left, //client/... on the right (relative with an
  // empty client name). A new table, the caller's; on an error it is to
  // be discarded.
  MapTable* BuildClientView(const StrPtr& client, Error* e) override;
  // The stream against its parent: paths not shared at every level are
  // exclusions unless keepAll. A new table, the caller's.
  MapTable* BuildBranchView(Error* e, int keepAll) override;

  // The factory a program installs once at start-up (StreamViewBuilder::Install).
  static StreamViewBuilder* Make();

  void DumpTypeMatrix(const char* label);
  void DumpAll(const char* label);

 private:
  // A join past the mapping limits sets e.
  void JoinSpecs(Error* e);
  const char* SpecName(int level) const;

  std::unique_ptr<MapTable> joinedTypes, joinedRemaps, joinedIgnores;
  MapTable* view;  // the view being generated, not owned once handed out
  StrBuf streamName;
  StrBuf depotRoot;
  std::vector<std::unique_ptr<TViewSpec>> specs;
  TViewSpec* current;
};

#endif
