// Paths held as the UTF-8 bytes of a std::string, for code that hands paths
// to or takes them from byte-oriented interfaces: the base Path, and the
// local file-system path. Only "/" delimits, on every platform; drive
// letters and network roots are recognised, not translated. Values without
// shared state; a PathSPtr owns its path and may be copied between threads.

#ifndef QX_DESKTOP_CORE_PRIMITIVES_PATH_H
#define QX_DESKTOP_CORE_PRIMITIVES_PATH_H

#include <memory>
#include <string>

class QString;

namespace primitive {

class Path {
 public:
  enum { PlainPathType = 0, LocalPathType = 1, ServerPathType = 2 };

  explicit Path(const char* text) : text(text) {}
  // The UTF-8 form up to the first NUL character.
  explicit Path(const QString& text);
  virtual ~Path() = default;

  virtual int pathType() const { return PlainPathType; }
  virtual bool isValid() const { return false; }

  // Byte-for-byte texts; the kinds take no part.
  bool operator==(const Path& other) const { return text == other.text; }
  bool operator!=(const Path& other) const { return text != other.text; }

  operator const std::string&() const { return text; }
  const std::string& str() const { return text; }

 protected:
  Path() = default;
  std::string text;
};

typedef std::shared_ptr<Path> PathSPtr;

class LocalPath : public Path {
 public:
  static const char delimiter = '/';
  static const char universal_delimiter = '/';

  LocalPath() : valid(true) {}
  // One trailing "/" is removed unless the text is "/".
  explicit LocalPath(const char* text);
  explicit LocalPath(const QString& text);

  int pathType() const override { return LocalPathType; }
  bool isValid() const override { return valid; }

  static bool isWindowsDriverLetter(char c);
  static bool hasWindowsDriverLetter(const std::string& text);
  static char getWindowsDriverLetter(const std::string& text) { return text[0]; }
  static bool hasWindowsNetworkRoot(const std::string& text);
  static bool isRoot(const std::string& text) { return text == "/"; }
  static bool hasLocation(const std::string& text) { return !text.empty(); }
  static bool couldBeRelative(const std::string& text) { return text.empty() || text[0] != '/'; }
  static void localizeToPlatform(std::string& text);

  // Requires: the text has at least two bytes.
  LocalPath withoutDriverLetter() const;
  // Paths on different drives join to an invalid, empty path.
  LocalPath operator+(const LocalPath& other) const;

 private:
  bool valid;
};

}  // namespace primitive

#endif
