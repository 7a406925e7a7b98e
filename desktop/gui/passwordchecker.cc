/*
 * Reaches its verdict once, in the constructor; hasError and errorMessage just report the stored
 * text.
 */
#include "desktop/gui/passwordchecker.h"

#include "desktop/op/passwordstrength.h"

namespace Gui {

PasswordChecker::PasswordChecker(int securityLevel, const QString& newPassword, const QString& confirmPassword)
    : level(securityLevel), password(newPassword), confirm(confirmPassword) {
  // Equality is tested first, so two differing weak passwords get the mismatch message and their
  // strength is not examined.
  if (password != confirm)
    error = tr("The new password and confirm new password fields do not match.\nPlease re-enter your new password.");
  else if (!Op::PasswordStrength().adequateForSecurityLevel(password, level))
    error = PasswordInstructions();
}

QString PasswordChecker::PasswordInstructions() {
  return tr("Passwords must be at least eight characters long and must contain upper and lower case letters, "
            "or letters plus one or more symbols or numbers.");
}

}  // namespace Gui
