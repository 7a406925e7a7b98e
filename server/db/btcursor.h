// BTCursor: a position in one tree held as the path of nodes from the root
// to a leaf; every key operation goes through one. BTSeqCursor reads leaves
// in file order. A cursor pins the pages of its path below the root (the
// root node belongs to the context) and must be deleted before the file
// lock is released. One thread.

#ifndef QX_SERVER_DB_BTCURSOR_H
#define QX_SERVER_DB_BTCURSOR_H

#include <cstdint>
#include <vector>

class BTContext;
class BTData;
class BTKey;
class BTKeyHolder;
class BTNode;
class Error;

struct BTPathEntry {
  // What insert and remove did at this level, for commit.
  enum Kind {
    None = 0,
    LeafAdd = 1,
    SeparatorAdd = 2,
    RootSplit = 3,
    LeafSplit = 4,
    InOrderSplit = 5,
    InternalSplit = 6,
    Removed = 7,
    Emptied = 8,
  };

  int index = 0;
  int relation = 0;  // 0 on the entry, 1 before it, 2 after it
  bool leftmost = false;
  bool rightmost = false;
  int kind = None;
  int position = 0;
  BTNode* left = nullptr;
  int leftCount = 0;
  BTNode* right = nullptr;
  int rightCount = 0;
  BTNode* node = nullptr;
  uint32_t pgno = 0;

  // The child the path went through at an internal level.
  int Child() const { return relation == 1 ? index - 1 : index; }
};

class BTCursor {
 public:
  explicit BTCursor(BTContext* ctx);
  virtual ~BTCursor();
  BTCursor(const BTCursor&) = delete;
  BTCursor& operator=(const BTCursor&) = delete;

  virtual bool atEnd();
  virtual bool atStart();
  // With a key: positions at it, or before or after the nearest entry of
  // the leaf where it would go; flag 1 forbids the fast path. Without: flag
  // 1 before the first entry, flag 0 after the last. 0 or 1 (failure).
  virtual int find(BTKey* key, int flag, Error* e);
  virtual int insert(BTKey& key, BTData& data, Error* e);
  virtual int remove(Error* e);
  virtual void resync(BTCursor& other);
  virtual bool samePlace(BTCursor& other);
  virtual void commit();
  virtual int move(bool forward, Error* e);
  virtual void markRead(bool forward);

  int retrieve(BTData* key, BTData* data, Error* e);
  int retrievedata(BTData* data, Error* e);
  int resequenceNext(BTKey& key, double a, double b, unsigned* counter, Error* e);

  // The entry under the cursor exists (relation 0 inside a leaf).
  bool OnEntry() const;
  bool FastPath() const { return fast; }
  void clearFastPath() { fast = false; }
  int Depth() const { return depth; }
  BTContext* Context() const { return ctx; }
  const BTPathEntry* Top() const { return depth ? &path[depth - 1] : nullptr; }

 protected:
  // Search within one node; updates the edge flags for the next level.
  // edgesFirst: the key is expected to lie outside the node (the fast
  // path's checks), so both ends are compared before the bisection.
  int searchNode(BTNode* n, BTKey& key, BTPathEntry& pe, bool& lm, bool& rm, Error* e,
                 bool edgesFirst = false);
  int descend(int level, BTKey& key, bool lm, bool rm, Error* e);
  int findEdge(bool start, Error* e);
  BTNode* levelNode(int level, uint32_t pgno, Error* e);
  void dropLevel(int level);
  void dropBelow(int level);
  void ensure(int levels);
  int insertAtLevel(int level, BTNode* left, BTNode* right, Error* e);
  int removeAtLevel(int level, int slot, Error* e);
  int leftmostKey(BTNode* node, BTKeyHolder& key, Error* e);
  BTNode* newNear(BTNode* near, bool leafKind, Error* e);
  int resequenceAt(int level, double a, double b, unsigned* counter, Error* e);
  int fail(Error* e, const char* why, int code, bool sticky);

  BTContext* ctx;
  std::vector<BTPathEntry> path;
  int depth;
  BTNode* leaf;
  bool startFlag;
  bool endFlag;
  bool fast;
};

class BTSeqCursor : public BTCursor {
 public:
  explicit BTSeqCursor(BTContext* ctx) : BTCursor(ctx), page(0), end(false) {}
  ~BTSeqCursor() override;

  bool atEnd() override;
  int find(BTKey* key, int flag, Error* e) override;
  int insert(BTKey& key, BTData& data, Error* e) override;
  int remove(Error* e) override;
  void resync(BTCursor&) override {}
  bool samePlace(BTCursor&) override { return false; }
  void commit() override {}
  int move(bool forward, Error* e) override;
  void markRead(bool forward) override;

 private:
  // The current leaf is path[0].node and leaf, owned by this cursor.
  void dropLeaf();
  uint32_t page;
  bool end;
};

#endif
