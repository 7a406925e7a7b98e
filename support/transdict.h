// TransDict: a dictionary in front of another whose names and values are in
// a different character set; it converts on the way through and caches the
// converted pairs in itself. It owns its converters, not the wrapped
// dictionary. TransDictQues borrows both from a TransDict and converts
// values only, writing "?" for what has no mapping. One thread at a time.

#ifndef QX_SUPPORT_TRANSDICT_H
#define QX_SUPPORT_TRANSDICT_H

#include "support/strdict.h"

class CharSetCvt;

class TransDict : public StrBufDict {
 public:
  // cvt converts from the wrapped dictionary's set to the caller's; it is
  // taken over, and its reverse is made here.
  TransDict(StrDict* other, CharSetCvt* cvt);
  ~TransDict() override;
  TransDict(const TransDict&) = delete;
  TransDict& operator=(const TransDict&) = delete;

  StrPtr* VGetVar(const StrPtr& var) override;
  void VSetVar(const StrPtr& var, const StrPtr& val) override;
  int VGetVarX(int i, StrRef& var, StrRef& val) override;
  void VSetError(const StrPtr& var, Error* e) override;

  StrDict* GetDict() const { return other; }
  CharSetCvt* FromCvt() const { return fromCvt; }
  CharSetCvt* ToCvt() const { return toCvt; }
  int LastError() const { return lastError; }
  // Whether the last set could not convert its value (and so set nothing).
  bool LastSetFailed() const { return lastSetFailed; }

 private:
  StrDict* other;
  CharSetCvt* fromCvt;  // wrapped set to caller's
  CharSetCvt* toCvt;    // caller's set to wrapped
  int lastError;
  bool lastSetFailed;
  StrBuf untranslatable;
};

class TransDictQues : public StrBufDict {
 public:
  explicit TransDictQues(TransDict* d) : other(d->GetDict()), cvt(d->FromCvt()) {}
  TransDictQues(StrDict* d, CharSetCvt* c) : other(d), cvt(c) {}
  TransDictQues(const TransDictQues&) = delete;
  TransDictQues& operator=(const TransDictQues&) = delete;

  StrPtr* VGetVar(const StrPtr& var) override;
  // The wrapped dictionary's pairs, values converted as by VGetVar: a
  // message read through this view and copied keeps its arguments.
  int VGetVarX(int i, StrRef& var, StrRef& val) override;

 private:
  StrDict* other;
  CharSetCvt* cvt;
};

#endif
