// The settings file's JSON reader from arbitrary bytes: a parse and an
// assignment search never crash, a failure carries a position inside the
// text, and the extract of an assignment parses like any text.
#include <cstddef>
#include <cstdint>

#include "desktop/applets/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
  const Json::ParseResult r = Json::Parser::parse(text);
  if (r.ok != r.errorString.isNull()) __builtin_trap();
  if (!r.ok && (r.line < 0 || r.column < 0 || r.line > text.size() || r.column > text.size())) __builtin_trap();
  const QString json = Json::Parser::findJson(text, QStringLiteral("QXCentralSettingsJSON"));
  if (!json.isNull()) Json::Parser::parse(json);
  Json::isLegalVarName(text);
  return 0;
}
