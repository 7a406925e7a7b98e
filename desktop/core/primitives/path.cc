#include "desktop/core/primitives/path.h"

#include <QByteArray>
#include <QString>

namespace primitive {

namespace {

std::string utf8UpToNul(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData());
}

}  // namespace

Path::Path(const QString& text) : text(utf8UpToNul(text)) {}

LocalPath::LocalPath(const char* text) : Path(text), valid(true) {
  localizeToPlatform(this->text);
}

LocalPath::LocalPath(const QString& text) : Path(text), valid(true) {
  localizeToPlatform(this->text);
}

bool LocalPath::isWindowsDriverLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool LocalPath::hasWindowsDriverLetter(const std::string& text) {
  return text.size() >= 2 && isWindowsDriverLetter(text[0]) && text[1] == ':';
}

bool LocalPath::hasWindowsNetworkRoot(const std::string& text) {
  return text.size() >= 2 && text[0] == '\\' && text[1] == '\\';
}

void LocalPath::localizeToPlatform(std::string& text) {
  if (text.size() > 1 && text.back() == delimiter) text.pop_back();
}

LocalPath LocalPath::withoutDriverLetter() const { return LocalPath(text.substr(2).c_str()); }

LocalPath LocalPath::operator+(const LocalPath& other) const {
  const bool mine = hasWindowsDriverLetter(text);
  const bool theirs = hasWindowsDriverLetter(other.text);
  if (mine && theirs && getWindowsDriverLetter(text) != getWindowsDriverLetter(other.text)) {
    LocalPath invalid;
    invalid.valid = false;
    return invalid;
  }
  std::string joined = text;
  if (!joined.empty() && !isRoot(joined)) joined += delimiter;
  joined += theirs ? other.text.substr(2) : other.text;
  return LocalPath(joined.c_str());
}

}  // namespace primitive
