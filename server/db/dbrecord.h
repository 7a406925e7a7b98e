// Record layouts: a record is a flat memory block whose fields lie at fixed
// offsets; a DbRecord lists those fields with their value types. One class
// serves table rows, key orders over another layout and field selections.
// A layout owns its field array (room for 64 fields once the first is
// added); records are untyped blocks made by New and released by Free.
// Layouts built at program start are read-only and shared by all threads;
// any other layout or record belongs to the one operation that made it.

#ifndef QX_SERVER_DB_DBRECORD_H
#define QX_SERVER_DB_DBRECORD_H

#include <cstdint>

#include "support/strbuf.h"

class DbvType;

// Most fields a layout can hold.
constexpr int kDbMaxFields = 64;

struct DbField {
  const char* name;
  const DbvType* type;
  std::int32_t direction;  // +1 ascending, -1 descending
  std::int16_t offset;
  // For a field of an older schema version: the offset of the same-named
  // field in the newest version's record, -1 when it has none.
  std::int16_t newestOffset;
};

class DbRecord {
 public:
  DbRecord();
  ~DbRecord();
  DbRecord(const DbRecord&) = delete;
  DbRecord& operator=(const DbRecord&) = delete;

  // Layout building; each failure ends the process.
  void Grow(int n);
  void AddField(const DbField& f);
  void AddField(const char* name, const DbvType* type, int direction = 1);
  DbField* Field(const char* name) const;
  void CheckSize(int expected, const char* trace) const;
  void SetOrder(const DbRecord& layout, const char* spec);
  void AddRec(const DbRecord& layout);
  void CopyFields(const DbRecord& layout);
  void SetDirections(const DbRecord& layout);
  // Appends a field entry as it is, offsets unchanged (as SetOrder does).
  void AppendField(const DbField& f);
  // No fields, size 0; the field array stays.
  void ClearFields();
  void DumpLayout(const char* title) const;

  // Record operations, on blocks of RecordSize() bytes.
  char* New() const;
  void Free(char* rec) const;
  void Reset(char* rec) const;
  char* Copy(char* target, const char* source) const;
  char* Copy(char* target, const char* source, const DbRecord& sourceLayout) const;
  // kinds (one per field, may be null): 0 exact, 1 "g", 2 "G", 3 "l",
  // 4 "L", 5 "!"; natural compares string fields in natural order.
  int Compare(const char* a, const char* b, const DbRecord& bLayout,
              const int* kinds = nullptr, int natural = 0) const;
  int LeftCompare(const char* a, const char* b) const;
  int PrefixCompare(const char* a, const char* b) const;
  void Pack(const char* rec, int from, int to, StrBuf& buf) const;
  void Dump(const char* rec) const;

  int Count() const { return count; }
  const DbField& GetField(int i) const { return fields[i]; }
  DbField& GetField(int i) { return fields[i]; }
  int Size() const { return size; }
  int GetAlignMask() const { return alignMask; }
  // The size rounded up to the alignment of the largest field.
  int RecordSize() const { return (size + alignMask) & ~alignMask; }

 protected:
  std::int32_t capacity;
  std::int32_t count;
  DbField* fields;
  std::int32_t size;
  std::int32_t alignMask;
};

#endif
