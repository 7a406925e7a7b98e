// The holders through which keys and data cross into and out of a B-tree
// file. The engine never interprets the bytes: it asks the caller's BTKey to
// compare them. A holder either owns its bytes or refers to bytes of a pinned
// page (valid only until the page is released). Not shared between threads.

#ifndef QX_SERVER_DB_BTKEY_H
#define QX_SERVER_DB_BTKEY_H

#include <cstdint>

// Results of every operation but length, data and compare: 0 success,
// nonzero failure.
class BTData {
 public:
  virtual ~BTData() {}
  virtual int length() const = 0;
  // Prepares to receive that many bytes through addData.
  virtual int initialize(unsigned length) = 0;
  virtual int addData(unsigned offset, unsigned length, const unsigned char* bytes) = 0;
  // Takes the bytes: copies them when copy is nonzero, else refers to them.
  virtual int initialize(int copy, unsigned length, const unsigned char* bytes) = 0;
  virtual int dump(unsigned offset, unsigned length, unsigned char* out) const = 0;
  virtual const unsigned char* data() const = 0;
};

class BTKey : public BTData {
 public:
  // Negative, 0 or positive as this key sorts before, equal to or after
  // the given stored bytes.
  virtual int compare(const unsigned char* bytes, int length) const = 0;
};

// Carries stored keys (separators, order checks); it cannot compare.
class BTKeyHolder : public BTKey {
 public:
  BTKeyHolder() : len(0), bytes(nullptr), owns(false) {}
  ~BTKeyHolder() override { Free(); }
  BTKeyHolder(const BTKeyHolder&) = delete;
  BTKeyHolder& operator=(const BTKeyHolder&) = delete;

  int length() const override { return static_cast<int>(len); }
  int initialize(unsigned length) override;
  int addData(unsigned offset, unsigned length, const unsigned char* b) override;
  int initialize(int copy, unsigned length, const unsigned char* b) override;
  int dump(unsigned offset, unsigned length, unsigned char* out) const override;
  const unsigned char* data() const override { return bytes; }
  int compare(const unsigned char* b, int length) const override;

  // Back to no bytes at all (owned bytes are freed).
  void Clear() { Free(); }

 private:
  void Free();
  unsigned len;
  unsigned char* bytes;
  bool owns;
};

// The 8-byte reference of a leaf entry to its overflow chain.
class BTOFDataTag : public BTData {
 public:
  BTOFDataTag() : valid(false) { words[0] = words[1] = 0; }
  BTOFDataTag(uint32_t first, uint32_t total) : valid(true) { words[0] = first; words[1] = total; }

  int length() const override { return 8; }
  int initialize(unsigned length) override;
  int addData(unsigned offset, unsigned length, const unsigned char* b) override;
  int initialize(int copy, unsigned length, const unsigned char* b) override;
  int dump(unsigned offset, unsigned length, unsigned char* out) const override;
  const unsigned char* data() const override { return reinterpret_cast<const unsigned char*>(words); }

  bool Valid() const { return valid; }
  uint32_t FirstPage() const { return words[0]; }
  uint32_t TotalLength() const { return words[1]; }

 private:
  uint32_t words[2];
  bool valid;
};

// A key or value of the free-space tree: one 32-bit number stored as four
// bytes, most significant first, so runs sort by page number.
class BTFreeData : public BTKey {
 public:
  BTFreeData() : value(0) { Encode(); }
  explicit BTFreeData(uint32_t v) : value(v) { Encode(); }

  int length() const override { return 4; }
  int initialize(unsigned length) override { return length == 4 ? 0 : 1; }
  int addData(unsigned, unsigned, const unsigned char*) override { return 1; }
  int initialize(int copy, unsigned length, const unsigned char* b) override;
  int dump(unsigned offset, unsigned length, unsigned char* out) const override;
  const unsigned char* data() const override { return enc; }
  int compare(const unsigned char* b, int length) const override;

  uint32_t Value() const { return value; }
  void SetValue(uint32_t v) { value = v; Encode(); }

  static uint32_t Decode(const unsigned char* b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  }

 private:
  void Encode();
  uint32_t value;
  unsigned char enc[4];
};

// A key of raw bytes ordered bytewise (unsigned), a shorter key first when
// it is a prefix of the other: for callers without a record layer, and for
// values of any kind. Short bytes are kept in the object itself.
class BTBytes : public BTKey {
 public:
  BTBytes() : len(0), cap(0), bytes(nullptr), owns(false) {}
  BTBytes(const void* b, unsigned n) : BTBytes() { Set(b, n); }
  ~BTBytes() override;
  BTBytes(const BTBytes&) = delete;
  BTBytes& operator=(const BTBytes&) = delete;

  int length() const override { return static_cast<int>(len); }
  int initialize(unsigned length) override;
  int addData(unsigned offset, unsigned length, const unsigned char* b) override;
  int initialize(int copy, unsigned length, const unsigned char* b) override;
  int dump(unsigned offset, unsigned length, unsigned char* out) const override;
  const unsigned char* data() const override { return bytes; }
  int compare(const unsigned char* b, int length) const override;

  // Copies the bytes in.
  void Set(const void* b, unsigned n) { initialize(1, n, static_cast<const unsigned char*>(b)); }
  const char* Text() const { return reinterpret_cast<const char*>(bytes); }

 private:
  bool Reserve(unsigned n);
  void FreeOwned() {
    if (owns && bytes != local) delete[] bytes;
  }
  unsigned len;
  unsigned cap;  // of the storage owned, in the object or on the heap
  unsigned char* bytes;
  bool owns;
  unsigned char local[40];
};

#endif
