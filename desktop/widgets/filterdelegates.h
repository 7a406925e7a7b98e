// The spec lists' per-type query delegates: the spec form delegate of their
// object type, with whether the server compares that type's names
// case-sensitively; the job list's file filter offers "Files" rows of depot
// paths only. Made without a parent and owned by the editor they are given
// to.

#ifndef QX_DESKTOP_WIDGETS_FILTERDELEGATES_H
#define QX_DESKTOP_WIDGETS_FILTERDELEGATES_H

#include "desktop/obj/objecttype.h"
#include "desktop/widgets/formfilters/formdescqueryeditordelegate.h"

namespace Gui {
class Workspace;
}

// The spec fields the lists' filters name.
namespace FilterField {
inline QString Files() { return QStringLiteral("Files"); }
inline QString User() { return QStringLiteral("User"); }
inline QString Owner() { return QStringLiteral("Owner"); }
inline QString Client() { return QStringLiteral("Client"); }
inline QString Host() { return QStringLiteral("Host"); }
inline QString JobView() { return QStringLiteral("JobView"); }
}  // namespace FilterField

class SpecListQueryEditorDelegate : public FormDescQueryEditorDelegate {
 public:
  SpecListQueryEditorDelegate(Obj::ObjectType type, Gui::Workspace* workspace);
  // Names of workspaces, labels, branches and streams.
  bool caseSensitiveSupport(Obj::Stash* stash) const override;
};

class SubmittedChangeQueryEditorDelegate : public SpecListQueryEditorDelegate {
 public:
  using SpecListQueryEditorDelegate::SpecListQueryEditorDelegate;
};

class PendingChangeQueryEditorDelegate : public SpecListQueryEditorDelegate {
 public:
  using SpecListQueryEditorDelegate::SpecListQueryEditorDelegate;
};

class ClientQueryEditorDelegate : public SpecListQueryEditorDelegate {
 public:
  using SpecListQueryEditorDelegate::SpecListQueryEditorDelegate;
};

class LabelQueryEditorDelegate : public SpecListQueryEditorDelegate {
 public:
  using SpecListQueryEditorDelegate::SpecListQueryEditorDelegate;
};

class BranchQueryEditorDelegate : public SpecListQueryEditorDelegate {
 public:
  using SpecListQueryEditorDelegate::SpecListQueryEditorDelegate;
};

class StreamQueryEditorDelegate : public SpecListQueryEditorDelegate {
 public:
  using SpecListQueryEditorDelegate::SpecListQueryEditorDelegate;
};

// File path lists: one "Files" row that matches a depot path per path.
class SimpleFilesListQueryEditorDelegate : public FormDescQueryEditorDelegate {
 public:
  explicit SimpleFilesListQueryEditorDelegate(Gui::Workspace* workspace);
  QStringList allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                  const QStringList& path) const override;
};

#endif
