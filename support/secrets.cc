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
