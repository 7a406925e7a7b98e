// Records of one layout held in memory: DbArray, a growable array with
// search, sort, de-duplication and sorted set operations; DbRecordTree, a
// height-balanced tree keyed by a key list. Both own their records, guard
// the server's memory before they grow and report growth to an optional
// keep-alive (not owned). One thread at a time.

#ifndef QX_SERVER_DB_DBARRAY_H
#define QX_SERVER_DB_DBARRAY_H

#include <cstddef>

#include "server/db/dbrecord.h"
#include "support/vararray.h"

class DbArray;
class DbKeepAlive;
class Error;

// Whether blocks of both sizes could be allocated now; frees them at once.
bool DbCheckMemory(size_t a, size_t b);

class DbVarArray : public VVarArray {
 public:
  explicit DbVarArray(const DbArray* o) : keys(nullptr), owner(o), natural(0) {}
  int Compare(const void* a, const void* b) const override;
  void Destroy(void* e) const override;

  const DbRecord* keys;
  const DbArray* owner;
  int natural;
};

class DbArray : public DbRecord {
 public:
  DbArray(const DbRecord* layout, DbKeepAlive* keepAlive = nullptr);
  ~DbArray();
  DbArray(const DbArray&) = delete;
  DbArray& operator=(const DbArray&) = delete;

  int Count() const { return records.Count(); }
  char* Get(int i) const { return static_cast<char*>(records.Get(i)); }
  // Null when the keep-alive, the memory guard or an earlier failure in e
  // refuses.
  char* New(Error* e);
  char* Put(const char* record, Error* e);
  char* Add(const char* record = nullptr);
  void AddAll(const DbArray& other);
  // Put of each record of other, stopping at the first refusal.
  void PutAll(const DbArray& other, Error* e);
  // Moves every record of other here; other ends empty.
  void Transfer(DbArray& other);
  int Fetch(int i, char* record) const;
  void RemoveLast();
  void Clear();
  void Swap(int i, int j) { records.Exchange(i, j); }
  int Search(const char* key, const DbRecord& keys);
  void Sort(const DbRecord& keys, int natural = 0);
  // The same order for keys under which no two records are equal (so that
  // the order is the only one), merging the runs already in order: input
  // that is mostly sorted costs few comparisons.
  void SortDistinct(const DbRecord& keys);
  int Uniq(const DbRecord& keys);
  void Merge(DbArray* other, const DbRecord& keys, Error* e);
  void Intersect(DbArray* other, const DbRecord& keys);
  void Subtract(DbArray* other, const DbRecord& keys);
  void Dump(const char* title) const;

  DbKeepAlive* KeepAlive() const { return keepAlive; }
  void SetKeepAlive(DbKeepAlive* k) { keepAlive = k; }

 private:
  DbVarArray records;
  DbKeepAlive* keepAlive;
};

class DbRecordTree : public DbRecord {
 public:
  struct Node {
    char* record;
    Node* parent;
    Node* left;
    Node* right;
    int balance;  // left height minus right height
    int height;
    DbRecordTree* tree;
  };

  DbRecordTree(const DbRecord* layout, DbKeepAlive* keepAlive = nullptr);
  ~DbRecordTree();
  DbRecordTree(const DbRecordTree&) = delete;
  DbRecordTree& operator=(const DbRecordTree&) = delete;

  void SetOrder(const char* keySpec) { keys.SetOrder(*this, keySpec); }
  char* Put(const char* record, Error* e);
  char* Get(const char* key) const;
  Node* First() const;
  Node* Last() const;
  static Node* Next(Node* n);
  static Node* Prev(Node* n);
  void Clear();
  void Dump() const;
  int Count() const { return nodes; }
  Node* Root() const { return root; }

 private:
  int Cmp(const char* a, const char* b) const { return keys.Compare(a, b, keys); }
  void Free(Node* n);
  void Fix(Node* n);
  Node* Rotate(Node* n, bool left);
  void DumpNode(const Node* n, int depth) const;

  Node* root;
  DbRecord keys;
  DbKeepAlive* keepAlive;
  int nodes;
};

#endif
