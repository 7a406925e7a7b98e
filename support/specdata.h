// SpecData: the source and sink of a form's values for Spec::Format and
// Spec::Parse; subclasses override GetLine/SetLine or the Get/Set pairs.
// SpecDataTable keeps the values in a StrDict (its own, or the caller's,
// which must outlive it). SpecWords splits and joins the words of a line.
// One thread at a time.

#ifndef QX_SUPPORT_SPECDATA_H
#define QX_SUPPORT_SPECDATA_H

#include "support/strbuf.h"

class Error;
class SpecElem;
class StrDict;

// Most words a line splits into.
const int kSpecMaxWords = 10;

// A line buffer with pointers to its words; the pointer after the last
// word is always null.
class SpecWords : public StrBuf {
 public:
  SpecWords() { wv[0] = nullptr; }

  // Cuts the buffer in place into at most 10 words; returns the count.
  int Split();
  // Replaces the buffer with the first n words of wv, blank-separated,
  // quoting those that are empty or hold a blank or "#". Stops at the first
  // missing word.
  void Join(int n);

  const char* wv[kSpecMaxWords + 1];
};

class SpecData {
 public:
  virtual ~SpecData() = default;

  // Value x of a field as one line (words joined); null when there is none.
  virtual StrPtr* GetLine(SpecElem* sd, int x, const char** cmt);
  // Stores value x of a field; word fields are split and counted.
  virtual void SetLine(SpecElem* sd, int x, const StrPtr* val, Error* e);
  // A comment ended the value of a field just set: a field that cannot
  // hold such a value as written refuses it here.
  virtual void CommentCut(SpecElem* sd, Error* e) {
    (void)sd;
    (void)e;
  }

  virtual int Get(SpecElem* sd, int x, const char** wv, const char** cmt);
  virtual void Set(SpecElem* sd, int x, const char** wv, Error* e);
  virtual int Get(SpecElem* sd, int x, char** wv, char** cmt);
  virtual void Set(SpecElem* sd, int x, char** wv, Error* e);

 protected:
  SpecWords tVal;
};

class SpecDataTable : public SpecData {
 public:
  // Without a dictionary it makes and owns one.
  explicit SpecDataTable(StrDict* dict = nullptr);
  ~SpecDataTable() override;
  SpecDataTable(const SpecDataTable&) = delete;
  SpecDataTable& operator=(const SpecDataTable&) = delete;

  StrPtr* GetLine(SpecElem* sd, int x, const char** cmt) override;
  void SetLine(SpecElem* sd, int x, const StrPtr* val, Error* e) override;

  StrDict* Dict() { return table; }

 private:
  int privateTable;
  StrDict* table;
};

#endif
