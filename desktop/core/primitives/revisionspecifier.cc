#include "desktop/core/primitives/revisionspecifier.h"

#include <QByteArray>
#include <QString>

#include "desktop/core/error/qxassert.h"

namespace primitive {

namespace {

// The words that may follow "#" and its comparison signs.
const char* const kRevisionWords[] = {"none", "have",      "head",   "add",   "edit",
                                      "delete", "branch", "integrate", "import"};

}  // namespace

RevisionSpecifier::RevisionSpecifier(const char* text) : text(text) {
  QX_ASSERT(CouldBe((const std::string)*this));
}

RevisionSpecifier::RevisionSpecifier(const QString& text)
    : text(std::string(text.toUtf8().constData())) {}

bool RevisionSpecifier::CouldBe(const std::string& text) {
  if (text.empty()) return true;
  if (text.size() == 1) return false;
  if (text[0] != '#' && text[0] != '@') return false;
  if (text.find(',') != std::string::npos) return false;
  if (text.find_first_of("#@", 1) != std::string::npos) return false;
  if (text[0] == '@') return true;
  const std::string::size_type start = text.find_first_not_of("@#<>=");
  if (start == std::string::npos) return false;
  const std::string rest = text.substr(start);
  if (rest.find_first_not_of("0123456789/:") == std::string::npos) return true;
  for (const char* word : kRevisionWords)
    if (rest == word) return true;
  return false;
}

}  // namespace primitive
