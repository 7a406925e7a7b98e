// One revision specifier of a server string as UTF-8 bytes: "#3", "#head",
// "#>=3", "@label", "@1234" ... (or empty). Building one from a C string
// that fails CouldBe is a broken precondition (qx::AssertionFailure).
// A value type.

#ifndef QX_DESKTOP_CORE_PRIMITIVES_REVISIONSPECIFIER_H
#define QX_DESKTOP_CORE_PRIMITIVES_REVISIONSPECIFIER_H

#include <string>

class QString;

namespace primitive {

class RevisionSpecifier {
 public:
  explicit RevisionSpecifier(const char* text);
  // Not tested: the UTF-8 form up to the first NUL character.
  explicit RevisionSpecifier(const QString& text);

  bool operator==(const RevisionSpecifier& other) const { return text == other.text; }
  bool operator!=(const RevisionSpecifier& other) const { return text != other.text; }

  operator const std::string&() const { return text; }
  const std::string& str() const { return text; }

  static bool CouldBe(const std::string& text);

 private:
  std::string text;
};

}  // namespace primitive

#endif
