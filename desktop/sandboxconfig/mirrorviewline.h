// One view line of a sandbox's mirror branch as the broker writes it:
// "//remote/depot/a/... //streams/mirror/depot/a/...", a path left out
// ("-//remote/depot/a/f.txt ...") or laid over ("+//remote/..."), each
// side possibly in double quotes. A value; parsing keeps the line's mark
// and quotes.

#ifndef QX_DESKTOP_SANDBOXCONFIG_MIRRORVIEWLINE_H
#define QX_DESKTOP_SANDBOXCONFIG_MIRRORVIEWLINE_H

#include <QString>

struct MirrorViewLine {
  QString line;
  // Where the depot path starts, after an opening quote and the mark.
  int pathAt = 0;
  QChar mark;
  // The mirror depot the line's source lies in ("remote").
  QString depot;

  static MirrorViewLine Parse(const QString& line);
  bool leftOut() const { return mark == QLatin1Char('-'); }
  // The line with the mirror depot's name taken out of its source:
  // "-//depot/a/f.txt //streams/mirror/depot/a/f.txt".
  QString withoutDepot() const;
};

#endif
