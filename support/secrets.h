// The one list of names whose values are secrets: passwords, tickets,
// tokens, the scramble key. Protocol traces, environment listings and the
// server's logs ask it before they show a value, and hide the value of a
// name it knows. Pure functions over constant data: any thread.

#ifndef QX_SUPPORT_SECRETS_H
#define QX_SUPPORT_SECRETS_H

#include "support/strbuf.h"

// Whether the name (a protocol or configuration variable, an environment
// variable, a command) carries a secret; letter case is ignored.
bool IsSecretName(const char* name, int length);
inline bool IsSecretName(const StrPtr& name) { return IsSecretName(name.Text(), name.Length()); }

// What is shown in place of a secret's value.
inline constexpr char kSecretMask[] = "********";

#endif
