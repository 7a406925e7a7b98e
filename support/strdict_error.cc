#include "support/strdict.h"

// Filled in once the Error class lands: sets the missing-parameter message
// with the variable's name.
void StrDict::VSetError(const StrPtr&, Error*) {}

StrPtr* StrDict::GetVar(const char* var, Error* e) { return GetVar(StrRef(var), e); }

StrPtr* StrDict::GetVar(const StrPtr& var, Error* e) {
  StrPtr* v = VGetVar(var);
  if (!v) VSetError(var, e);
  return v;
}
