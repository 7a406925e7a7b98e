// VarArray: a growable array of untyped element pointers; it owns only its
// slot array, never the elements. VVarArray adds sorting, de-duplication and
// set operations over elements whose order and disposal a subclass supplies.
// No locks: an array is used by one thread at a time.

#ifndef QX_SUPPORT_VARARRAY_H
#define QX_SUPPORT_VARARRAY_H

class VarArray {
 public:
  VarArray();
  explicit VarArray(int max);
  ~VarArray();
  VarArray(const VarArray&) = delete;
  VarArray& operator=(const VarArray&) = delete;

  // Grows when full and returns the new last slot for the caller to fill.
  void** New();
  void* Put(void* e) { *New() = e; return e; }

  void* Get(int i) const { return i >= 0 && i < numElems ? elems[i] : nullptr; }
  void* Edit(int i) const { return Get(i); }
  int Count() const { return numElems; }
  int Capacity() const { return maxElems; }
  void** ElemTab() const { return elems; }

  // Shrinking only: the dropped elements are not touched.
  void SetCount(int n) { if (n >= 0 && n <= numElems) numElems = n; }
  void Clear() { numElems = 0; }

  void Remove(int i);
  void Exchange(int i, int j);

  // The capacity adding n elements would need, or 0 when there is room.
  int WillGrow(int n) const;

 protected:
  // Takes over another slot array (count n, capacity max); frees the old one.
  void Adopt(void** tab, int n, int max);
  void Swap(int i, int j) { void* t = elems[i]; elems[i] = elems[j]; elems[j] = t; }

  int maxElems;
  int numElems;
  void** elems;
};

class VVarArray : public VarArray {
 public:
  // Set operations of Diff; both arrays must be sorted by Compare.
  enum Op {
    // Each array keeps the elements the other lacks; equal pairs destroyed.
    OpSubtract = 0,
    // This array keeps the elements both had; the other keeps its own.
    OpIntersect = 1,
    // Sorted union in this array, the other's element winning a tie.
    OpMerge = 2,
  };

  VVarArray() = default;
  explicit VVarArray(int max) : VarArray(max) {}
  virtual ~VVarArray() = default;

  virtual int Compare(const void* a, const void* b) const = 0;
  virtual void Destroy(void* e) const = 0;

  // Sorts n elements starting at index first.
  void Sort(int first, int n);
  void Sort() { Sort(0, numElems); }

  // Drops elements equal to the one kept before them; nothing is destroyed.
  void Uniq();

  void Diff(Op op, VarArray& other);

  int Med3(int a, int b, int c) const;

 private:
  int Cmp(int i, int j) const { return Compare(elems[i], elems[j]); }
  void VecSwap(int i, int j, int n);
  // Returns false when it gave up after maxMoves moves (maxMoves < 0: never).
  bool InsertionSort(int lo, int n, int maxMoves);
};

#endif
