// StrDict: the one interface for a set of named text variables (RPC messages,
// error arguments, spec data...). A second set of a name adds an entry and
// lookups return the oldest. StrBufDict owns copies, StrPtrDict holds the
// caller's pointers (which must outlive it, so the setters that build a name
// or value in a temporary are not for it), BufferDict packs at most 20
// variables into one buffer. StrVarName builds numbered names such as code0.
// No locks: a dictionary is used by one thread at a time.

#ifndef QX_SUPPORT_STRDICT_H
#define QX_SUPPORT_STRDICT_H

#include <cstdio>

#include "support/strbuf.h"

class Error;
class VarArray;

class StrDict {
 public:
  virtual ~StrDict();

  StrPtr* GetVar(const StrPtr& var) { return VGetVar(var); }
  StrPtr* GetVar(const char* var);
  // Fills e through VSetError when the variable is absent.
  StrPtr* GetVar(const char* var, Error* e);
  StrPtr* GetVar(const StrPtr& var, Error* e);
  StrPtr* GetVar(const StrPtr& var, int x);
  StrPtr* GetVar(const StrPtr& var, int x, int y);
  // Enumerates in storage order: 1 with the i-th pair, 0 past the end.
  int GetVar(int i, StrRef& var, StrRef& val) { return VGetVarX(i, var, val); }

  void SetVar(const char* var);
  void SetVar(const char* var, const char* value);
  void SetVar(const char* var, const StrPtr* value);
  void SetVar(const char* var, const StrPtr& value);
  void SetVar(const StrPtr& var, const StrPtr& value) { VSetVar(var, value); }
  void SetVar(const char* var, int value);
  void SetVar(const char* var, int x, const StrPtr& value);
  void SetVar(const StrPtr& var, int x, const StrPtr& value);
  void SetVar(const char* var, int x, int y, const StrPtr& value);
  // Splits name=value at the first "="; no "=" gives an empty value.
  void SetVarV(const char* arg);
  // Unnamed values, in order.
  void SetArgv(int argc, char* const* argv);

  void RemoveVar(const char* var);
  void RemoveVar(const StrPtr& var) { VRemoveVar(var); }
  // Removes the name when present, then sets it; a null value does nothing.
  void ReplaceVar(const char* var, const char* value);
  void ReplaceVar(const StrPtr& var, const StrPtr& value);

  void Clear() { VClear(); }
  // Clears this dictionary, then copies every pair of the other in order.
  void CopyVars(StrDict& other);

  // name=value lines; both return 1.
  int Save(FILE* out);
  int Load(FILE* in);

  // The pointer returned stays valid until the dictionary next changes
  // (a BufferDict: until its next lookup).
  virtual StrPtr* VGetVar(const StrPtr& var) = 0;
  virtual void VSetVar(const StrPtr& var, const StrPtr& val);
  virtual void VRemoveVar(const StrPtr& var);
  virtual int VGetVarX(int i, StrRef& var, StrRef& val);
  virtual void VSetError(const StrPtr& var, Error* e);
  virtual void VClear();
};

// Builds "name" followed by one index, or by two joined with ",".
class StrVarName : public StrPtr {
 public:
  // The whole name, base and digits, fits in this many bytes with its NUL;
  // a longer base is cut short so the digits always stay.
  static const int kSize = 64;

  StrVarName(const char* name, int x);
  StrVarName(const StrPtr& name, int x);
  StrVarName(const StrPtr& name, int x, int y);
  StrVarName(const StrVarName&) = delete;
  StrVarName& operator=(const StrVarName&) = delete;

 private:
  void Build(const char* name, int nameLen, int x, int y, bool two);

  char varName[kSize];
};

class StrBufDict : public StrDict {
 public:
  StrBufDict();
  StrBufDict(const StrBufDict& d);
  explicit StrBufDict(StrDict& d);
  StrBufDict& operator=(const StrBufDict& d);
  StrBufDict& operator=(StrDict& d);
  ~StrBufDict() override;

  // The value of the first entry whose name begins with the given bytes.
  StrPtr* GetVarN(const StrPtr& prefix);
  int Count() const { return tabLength; }

  StrPtr* VGetVar(const StrPtr& var) override;
  void VSetVar(const StrPtr& var, const StrPtr& val) override;
  void VRemoveVar(const StrPtr& var) override;
  int VGetVarX(int i, StrRef& var, StrRef& val) override;
  void VClear() override { tabLength = 0; }

 private:
  int Find(const StrPtr& var) const;

  VarArray* elems;
  int tabSize;    // entry objects ever created
  int tabLength;  // entries in use
};

class StrPtrDict : public StrDict {
 public:
  StrPtrDict();
  ~StrPtrDict() override;
  StrPtrDict(const StrPtrDict&) = delete;
  StrPtrDict& operator=(const StrPtrDict&) = delete;

  int Count() const { return tabLength; }

  StrPtr* VGetVar(const StrPtr& var) override;
  void VSetVar(const StrPtr& var, const StrPtr& val) override;
  void VRemoveVar(const StrPtr& var) override;
  int VGetVarX(int i, StrRef& var, StrRef& val) override;
  void VClear() override { tabLength = 0; }

 private:
  int Find(const StrPtr& var) const;

  VarArray* elems;
  int tabSize;
  int tabLength;
};

class BufferDict : public StrDict {
 public:
  // More variables than this overwrite the last one.
  static const int kMaxVars = 20;

  BufferDict() : count(0) {}
  BufferDict(const BufferDict& d) : StrDict(), count(0) { *this = d; }
  BufferDict& operator=(const BufferDict& d);

  int Count() const { return count; }

  StrPtr* VGetVar(const StrPtr& var) override;
  void VSetVar(const StrPtr& var, const StrPtr& val) override;
  void VRemoveVar(const StrPtr& var) override;
  int VGetVarX(int i, StrRef& var, StrRef& val) override;
  void VClear() override { buf.Clear(); count = 0; }

 private:
  struct Var {
    int varOff, varLen;
    int valOff, valLen;
  };

  bool Matches(int i, const StrPtr& var) const;

  StrRef varRef;  // the latest lookup's result
  int count;
  Var vars[kMaxVars];
  StrBuf buf;     // every name and value, each followed by a NUL
};

#endif
