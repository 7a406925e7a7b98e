// A depot path held as UTF-8 bytes: it begins with "//", is "//" itself or
// does not end with "/", and never begins with "///". Building one from any
// other text is a broken precondition (qx::AssertionFailure); test outside
// input with CouldBe first, or go through PathFactory. A value type.

#ifndef QX_DESKTOP_CORE_PRIMITIVES_QXSERVERPATH_H
#define QX_DESKTOP_CORE_PRIMITIVES_QXSERVERPATH_H

#include <string>
#include <vector>

#include "desktop/core/primitives/path.h"

namespace primitive {

class QXServerPath : public Path {
 public:
  // One trailing "/" is removed first.
  explicit QXServerPath(const char* text);
  explicit QXServerPath(const QString& text);

  int pathType() const override { return ServerPathType; }
  bool isValid() const override { return !text.empty(); }

  static bool IsRoot(const std::string& text) { return text == "//"; }
  static bool CouldBe(const std::string& text);
  static void StripTrailingDirSlash(std::string& text);

  // The deepest directory all the paths lie in, compared byte for byte;
  // with wildcards, folders that differ above a shared deeper folder become
  // "*". An empty list gives "//".
  static std::string CommonPath(const std::vector<QXServerPath>& paths, bool wildcards);
};

}  // namespace primitive

#endif
