/*
 * Parse records where the path starts, and withoutDepot cuts the line at that offset, so quote and
 * mark survive.
 */
#include "desktop/sandboxconfig/mirrorviewline.h"

#include "desktop/core/util/path.h"

MirrorViewLine MirrorViewLine::Parse(const QString& text) {
  MirrorViewLine v;
  v.line = text;
  int at = 0;
  if (text.startsWith(QLatin1Char('"'))) ++at;
  // In "-//remote/a" with its opening quote, the quote moves the offset to 1 and the mark to 2.
  if (at < text.size() && (text.at(at) == QLatin1Char('-') || text.at(at) == QLatin1Char('+'))) v.mark = text.at(at++);
  v.pathAt = at;
  v.depot = Core::Path::ToDepotName(text.mid(at));
  return v;
}

QString MirrorViewLine::withoutDepot() const {
  const QString prefix = QStringLiteral("//") + depot + QLatin1Char('/');
  if (depot.isEmpty() || line.mid(pathAt, prefix.size()) != prefix) return line;
  return line.left(pathAt) + QStringLiteral("//") + line.mid(pathAt + prefix.size());
}
