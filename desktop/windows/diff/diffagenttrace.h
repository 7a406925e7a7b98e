// The debug category and trace helper that the diff agent's source files
// share, and the agent's one slash rule. Internal to desktop/windows/diff.

#ifndef QX_DESKTOP_WINDOWS_DIFF_DIFFAGENTTRACE_H
#define QX_DESKTOP_WINDOWS_DIFF_DIFFAGENTTRACE_H

#include <QString>

#include "desktop/core/util/debuglog.h"

namespace DiffAgentTrace {

extern const char kCategory[];

DebugLog::Category* Category();

// The text is built only when the category takes the level.
template <class F>
void Trace(int level, F text) {
  DebugLog::Category* c = Category();
  if (c && c->passes(level)) DebugLog::Write(level, kCategory, text());
}

// Every backslash made a slash, whatever the platform.
QString Slashes(const QString& s);

}  // namespace DiffAgentTrace

#endif
