// Whether a local path lies in the context's workspace root, both with
// links resolved; a file that does not exist is judged by its folder.
// False without a valid workspace. Used before handing paths named by the
// server to code that may overwrite or delete them.

#ifndef QX_DESKTOP_AGENTS_WORKSPACEPATH_H
#define QX_DESKTOP_AGENTS_WORKSPACEPATH_H

#include <QString>

namespace Op {
class Context;
}

namespace Obj {

bool InsideWorkspace(const Op::Context* context, const QString& localPath);

}  // namespace Obj

#endif
