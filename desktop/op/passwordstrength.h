// Rates a new password the way the server's security level will, so the
// password dialogs can warn before it is sent. Strengths run from 0 to 3.

#ifndef QX_DESKTOP_OP_PASSWORDSTRENGTH_H
#define QX_DESKTOP_OP_PASSWORDSTRENGTH_H

#include <QString>

namespace Op {

class PasswordStrength {
 public:
  int strength(const QString& password) const;
  int requiredStrengthForSecurityLevel(int level) const;
  bool adequateForSecurityLevel(const QString& password, int level) const {
    return strength(password) >= requiredStrengthForSecurityLevel(level);
  }
};

}  // namespace Op

#endif
