#include "support/secrets.h"

#include <strings.h>

#include <cstring>

namespace {

// A name holding one of these anywhere (any case) names a secret:
// "QXPASSWD", "oldPassword", "token2", "user-passwd", and the key stored
// passwords are scrambled with, "security.scramblekey".
const char* const kSecretWords[] = {"passwd", "password", "ticket", "token", "secret",
                                    "scramblekey"};

// Names that hold such a word but no secret: the path of the ticket file.
const char* const kNotSecret[] = {"QXTICKETS"};

// The protocol variable that names a message's function.
const char kFunc[] = "func";
// The name ending of a value whose partner variable names what it holds.
const char kValue[] = "Value";

bool Holds(const char* name, int length, const char* word) {
  int n = static_cast<int>(std::strlen(word));
  for (int i = 0; i + n <= length; ++i)
    if (!strncasecmp(name + i, word, n)) return true;
  return false;
}

}  // namespace

bool IsSecretName(const char* name, int length) {
  for (const char* exempt : kNotSecret)
    if (length == static_cast<int>(std::strlen(exempt)) && !strncasecmp(name, exempt, length))
      return false;
  for (const char* word : kSecretWords)
    if (Holds(name, length, word)) return true;
  return false;
}

bool HidesArguments(const StrPtr& func) {
  return func.Same("user-passwd") || func.Same("user-password");
}

int SecretAssignmentFrom(const StrPtr& arg) {
  const char* text = arg.Text();
  const char* eq = static_cast<const char*>(std::memchr(text, '=', arg.Length()));
  if (!eq) return -1;
  const char* hash = static_cast<const char*>(std::memchr(text, '#', eq - text));
  const char* name = hash ? hash + 1 : text;
  return IsSecretName(name, static_cast<int>(eq - name)) ? static_cast<int>(eq + 1 - text) : -1;
}

namespace {

// "variableValue" beside a "variableName" naming a secret, "Value" beside
// a "Name".
bool PartnerNamesSecret(const SecretScanVar* vars, int count, const StrPtr& name) {
  const int stem = name.Length() - static_cast<int>(sizeof kValue - 1);
  if (stem < 0 || strncasecmp(name.Text() + stem, kValue, sizeof kValue - 1)) return false;
  StrBuf partner;
  partner.Set(name.Text(), stem);
  partner << (name.Text()[stem] == 'V' ? "Name" : "name");
  for (int i = 0; i < count; ++i)
    if (vars[i].name.Same(partner) && IsSecretName(vars[i].value)) return true;
  return false;
}

}  // namespace

int SecretFrom(const SecretScanVar* vars, int count, int at) {
  const SecretScanVar& v = vars[at];
  if (v.name.Length())
    return IsSecretName(v.name) || PartnerNamesSecret(vars, count, v.name) ? 0 : -1;
  for (int i = 0; i < count; ++i)
    if (vars[i].name.Same(kFunc) && HidesArguments(vars[i].value)) return 0;
  return SecretAssignmentFrom(v.value);
}
