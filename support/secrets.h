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

// Whether every argument of the command (a protocol function) is a
// secret: the password commands.
bool HidesArguments(const StrPtr& func);

// Where an argument "[server#]name=value" whose name carries a secret
// stops being shown: the offset of its value; -1 for any other argument.
int SecretAssignmentFrom(const StrPtr& arg);

// One variable of a protocol message; an argument has an empty name.
struct SecretScanVar {
  StrRef name, value;
};

// Where the value of vars[at] stops being shown, the message's other
// variables considered: -1 when it is shown whole, else the offset from
// which it is masked. Masked whole: a secret's name, a value whose partner
// names a secret ("variableValue" beside a "variableName", "Value" beside
// a "Name"), an argument of a password command; from its value on: an
// argument "[server#]name=value" naming a secret.
int SecretFrom(const SecretScanVar* vars, int count, int at);

#endif
