/*
 * Turns a failed lookup into a filled-in Error: both overloads end in one that reports through the
 * virtual VSetError.
 */
#include "support/error.h"
#include "support/msgsupp.h"
#include "support/strdict.h"

void StrDict::VSetError(const StrPtr& var, Error* e) { e->Set(MsgSupp::NoParm) << var; }

StrPtr* StrDict::GetVar(const char* var, Error* e) { return GetVar(StrRef(var), e); }

StrPtr* StrDict::GetVar(const StrPtr& var, Error* e) {
  StrPtr* v = VGetVar(var);
  if (!v) VSetError(var, e);
  return v;
}
