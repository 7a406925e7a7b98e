/*
 * Translates dictionary access between two character sets and keeps the caller's form of each pair
 * in the inherited StrBufDict, so results point at that copy and not at a converter's output. A
 * failed conversion leaves its code in lastError and the offending text in untranslatable;
 * VSetError reads both to tell an absent variable from an unconvertible one. TransDictQues keeps
 * no such error state.
 */
#include "support/transdict.h"

#include "support/charset.h"
#include "support/error.h"
#include "support/msgsupp.h"
#include "support/strops.h"

// The destructor deletes both converters, so cvt must come from new and have no other owner; d
// must outlive this object.
TransDict::TransDict(StrDict* d, CharSetCvt* cvt)
    : other(d), fromCvt(cvt), toCvt(cvt->ReverseCvt()), lastError(0), lastSetFailed(false) {}

TransDict::~TransDict() {
  delete fromCvt;
  delete toCvt;
}

StrPtr* TransDict::VGetVar(const StrPtr& var) {
  fromCvt->ResetErr();
  // A hit is returned without asking the wrapped dictionary, so a change made directly there is
  // not seen.
  if (StrPtr* cached = StrBufDict::VGetVar(var)) return cached;
  int len = 0;
  const char* name = toCvt->FastCvt(var.Text(), var.Length(), &len);
  if (!name) {
    lastError = toCvt->LastErr();
    untranslatable.Set(var);
    return nullptr;
  }
  StrPtr* result = nullptr;
  if (StrPtr* raw = other->GetVar(name)) {
    const char* value = fromCvt->FastCvt(raw->Text(), raw->Length(), &len);
    if (value) {
      StrBufDict::VSetVar(var, StrRef(value, len));
      result = StrBufDict::VGetVar(var);
    } else {
      untranslatable.Set(*raw);
    }
  }
  lastError = fromCvt->LastErr();
  return result;
}

void TransDict::VSetVar(const StrPtr& var, const StrPtr& val) {
  toCvt->ResetErr();
  int len = 0;
  const char* value = toCvt->FastCvt(val.Text(), val.Length(), &len);
  lastSetFailed = !value;
  // Both writes wait for a successful conversion, so a failed value changes neither dictionary.
  if (value) {
    other->SetVar(var, StrRef(value, len));
    StrBufDict::VSetVar(var, val);
  } else {
    untranslatable.Set(val);
  }
  lastError = toCvt->LastErr();
}

int TransDict::VGetVarX(int i, StrRef& var, StrRef& val) {
  StrRef rawVar, rawVal;
  if (!other->GetVar(i, rawVar, rawVal)) return 0;
  StrBuf name, value;
  int len = 0;
  fromCvt->ResetErr();
  if (const char* n = fromCvt->FastCvt(rawVar.Text(), rawVar.Length(), &len)) {
    name.Set(n, len);
  } else {
    // The index keeps replacement names distinct: entry 3 is listed as variable3.
    name.Set("variable");
    char digits[24];
    name.Append(StrPtr::Itoa(i, digits + sizeof(digits)));
    untranslatable.Set(rawVar);
    lastError = fromCvt->LastErr();
  }
  fromCvt->ResetErr();
  if (const char* v = fromCvt->FastCvt(rawVal.Text(), rawVal.Length(), &len)) {
    value.Set(v, len);
  } else {
    value.Set("untranslatable");
    untranslatable.Set(rawVal);
    lastError = fromCvt->LastErr();
  }
  StrBufDict::VSetVar(name, value);
  return StrBufDict::VGetVarX(Count() - 1, var, val);
}

void TransDict::VSetError(const StrPtr& var, Error* e) {
  if (!lastError) {
    StrDict::VSetError(var, e);
    return;
  }
  // The name as the caller knows it; the value, which has no text in one
  // of the two sets, in hexadecimal.
  StrBuf hexVal;
  StrOps::OtoX(untranslatable, hexVal);
  e->Set(MsgSupp::NoTransVar) << var << hexVal;
}

StrPtr* TransDictQues::VGetVar(const StrPtr& var) {
  // The wrapped dictionary is read on each call, and the copy held here is overwritten.
  StrPtr* raw = other->GetVar(var);
  if (!raw) return nullptr;
  cvt->ResetErr();
  int len = 0;
  const char* value = cvt->FastCvtQues(raw->Text(), raw->Length(), &len);
  if (!value) return nullptr;
  StrBufDict::VSetVar(var, StrRef(value, len));
  return StrBufDict::VGetVar(var);
}

int TransDictQues::VGetVarX(int i, StrRef& var, StrRef& val) {
  StrRef rawVar, rawVal;
  if (!other->GetVar(i, rawVar, rawVal)) return 0;
  cvt->ResetErr();
  int len = 0;
  const char* value = cvt->FastCvtQues(rawVal.Text(), rawVal.Length(), &len);
  // The name passes through unconverted; a value with no result is listed as a question mark.
  StrBufDict::VSetVar(rawVar, value ? StrRef(value, len) : StrRef("?"));
  return StrBufDict::VGetVarX(Count() - 1, var, val);
}
