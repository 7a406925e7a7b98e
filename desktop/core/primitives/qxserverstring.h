// A server string split into its path and revision specifiers:
// "//depot/a.c#3,@label" holds the depot path "//depot/a.c" and the
// specifiers "#3" and "@label". At most four specifiers; a constructor
// given more, or the path form given no path, is a broken precondition
// (qx::AssertionFailure). The factory parses any text without tripping
// either. Handed around in a std::shared_ptr.

#ifndef QX_DESKTOP_CORE_PRIMITIVES_QXSERVERSTRING_H
#define QX_DESKTOP_CORE_PRIMITIVES_QXSERVERSTRING_H

#include <memory>
#include <string>
#include <vector>

#include "desktop/core/primitives/path.h"
#include "desktop/core/primitives/revisionspecifier.h"

namespace primitive {

class QXServerString {
 public:
  static const std::size_t kMaxSpecifiers = 4;

  explicit QXServerString(const PathSPtr& path);
  QXServerString(const PathSPtr& path, const std::vector<RevisionSpecifier>& specifiers);
  explicit QXServerString(const std::vector<RevisionSpecifier>& specifiers);

  // A specifier, or else a path.
  explicit operator bool() const { return !specifiers.empty() || path_; }
  // 0 without a path, else the path's type.
  int pathType() const { return path_ ? path_->pathType() : 0; }
  std::string path() const { return path_ ? path_->str() : std::string(); }
  const std::vector<RevisionSpecifier>& revisionSpecifiers() const { return specifiers; }
  std::string revisionString() const;
  std::string fullString() const { return path() + revisionString(); }

 private:
  PathSPtr path_;
  std::vector<RevisionSpecifier> specifiers;
};

typedef std::shared_ptr<QXServerString> QXServerStringSPtr;

class QXServerStringFactory {
 public:
  // Text that is not a specifier is dropped without a message. When the
  // text holds more specifiers than a server string can, the first four are
  // kept and, when error is given, it names the ones dropped.
  static QXServerStringSPtr createServerString(const char* text, std::string* error = nullptr);
};

}  // namespace primitive

#endif
