/*
 * Scores a password by its length and the kinds of character in it, on the scale the security
 * levels map to.
 */
#include "desktop/op/passwordstrength.h"

#include <QRegExp>

namespace Op {

int PasswordStrength::strength(const QString& password) const {
  if (password.isEmpty()) return 0;
  if (password.size() < 8) return 1;
  static const char* const classes[] = {"[^a-zA-Z]", "[a-z]", "[A-Z]"};
  // From eight characters on, "password" scores 1, "Password" 2 and "Password1" 3.
  int n = 0;
  for (const char* c : classes) {
    QRegExp re(QLatin1String(c), Qt::CaseSensitive, QRegExp::RegExp);
    if (re.indexIn(password) >= 0) ++n;
  }
  return n;
}

int PasswordStrength::requiredStrengthForSecurityLevel(int level) const {
  if (level == 1) return 1;
  if (level == 2 || level == 3) return 2;
  return 0;
}

}  // namespace Op
