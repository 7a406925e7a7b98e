#include "desktop/widgets/filterdelegates.h"

#include "desktop/shell/shellworkspace.h"

namespace {

Shell::Workspace* ShellWorkspace(Gui::Workspace* workspace) { return qobject_cast<Shell::Workspace*>(workspace); }

Op::FormDesc FilesForm() {
  Op::FormDesc form;
  form.setSpecdef("Files;code:1;type:word;;", "");
  return form;
}

}  // namespace

SpecListQueryEditorDelegate::SpecListQueryEditorDelegate(Obj::ObjectType type, Gui::Workspace* workspace)
    : FormDescQueryEditorDelegate(type, ShellWorkspace(workspace)) {}

bool SpecListQueryEditorDelegate::caseSensitiveSupport(Obj::Stash*) const {
  switch (formType()) {
    case Obj::CLIENT:
    case Obj::LABEL:
    case Obj::BRANCH:
    case Obj::STREAM: return true;
    default: return false;
  }
}

SimpleFilesListQueryEditorDelegate::SimpleFilesListQueryEditorDelegate(Gui::Workspace* workspace)
    : FormDescQueryEditorDelegate(Obj::FILE, ShellWorkspace(workspace)) {
  // Files have no spec form of their own on the server.
  desc = FilesForm();
}

QStringList SimpleFilesListQueryEditorDelegate::allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                                                   const QStringList& path) const {
  if (rowType == Query::TypeComparison && path.size() == 1)
    return {SentenceKeyForComparison(Query::ComparisonTypeMatchesFileSyntax)};
  return FormDescQueryEditorDelegate::allowedSentenceKeys(editor, rowType, path);
}
