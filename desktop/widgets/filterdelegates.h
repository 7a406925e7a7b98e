// The query delegates of the spec lists' filter bars: which fields a list of
// one object type may filter on, which of them names an object, whether the
// server can compare names case-sensitively, and the words of a condition's
// summary ("<field> is <value>"). Rows read as field, comparison, value; the
// value is a line edit that keeps the condition's own expression (a
// variable, a list) while its text is not edited. The full per-type value
// editors and wordings come with the filter delegates of server objects.
// Made without a parent and owned by the editor they are given to.

#ifndef QX_DESKTOP_WIDGETS_FILTERDELEGATES_H
#define QX_DESKTOP_WIDGETS_FILTERDELEGATES_H

#include <QHash>
#include <QSet>

#include "desktop/obj/objecttype.h"
#include "desktop/widgets/queryeditordelegate.h"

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

class QXQueryEditorDelegate : public QueryEditorDelegate {
  Q_OBJECT
 public:
  // The words of a comparison's summary; valueWords gets the indexes of the
  // words that show values. Variables are read from variables.
  virtual QStringList getSummaryTextForQuery(const Query& query, QSet<int>* valueWords, QSet<int>* otherWords,
                                             const QHash<QString, QVariant>& variables) const;

 public slots:
  // The server's answers may change the values a delegate offers.
  virtual void connectionStatusChanged() {}
};

class FormDescQueryEditorDelegate : public QXQueryEditorDelegate {
  Q_OBJECT
 public:
  FormDescQueryEditorDelegate(Obj::ObjectType type, Gui::Workspace* workspace);

  Obj::ObjectType objectType() const { return formType; }
  Gui::Workspace* workspace() const { return space; }
  // The fields a filter of this type may name, in menu order.
  virtual QStringList fieldNames() const;

  QStringList allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                  const QStringList& path) const override;
  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override;
  Query queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType, const QStringList& path,
                                             const QList<QVariant>& values) const override;
  void getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor, const Query& query,
                                                      QStringList& path, QList<QVariant>& values) const override;
  QMetaType::Type valueTypeForSentenceKeyPath(Query::Type rowType, const QStringList& path) const override;
  QString identifierName() const override;
  bool caseSensitiveSupport(Obj::Stash* stash) const override;

  // The last key of a comparison row's path.
  static QString ValueSentenceKey();

 private:
  Obj::ObjectType formType;
  Gui::Workspace* space;
};

class SubmittedChangeQueryEditorDelegate : public FormDescQueryEditorDelegate {
  Q_OBJECT
 public:
  SubmittedChangeQueryEditorDelegate(Obj::ObjectType type, Gui::Workspace* workspace)
      : FormDescQueryEditorDelegate(type, workspace) {}
};

class PendingChangeQueryEditorDelegate : public FormDescQueryEditorDelegate {
  Q_OBJECT
 public:
  PendingChangeQueryEditorDelegate(Obj::ObjectType type, Gui::Workspace* workspace)
      : FormDescQueryEditorDelegate(type, workspace) {}
};

class ClientQueryEditorDelegate : public FormDescQueryEditorDelegate {
  Q_OBJECT
 public:
  ClientQueryEditorDelegate(Obj::ObjectType type, Gui::Workspace* workspace)
      : FormDescQueryEditorDelegate(type, workspace) {}
};

class LabelQueryEditorDelegate : public FormDescQueryEditorDelegate {
  Q_OBJECT
 public:
  LabelQueryEditorDelegate(Obj::ObjectType type, Gui::Workspace* workspace)
      : FormDescQueryEditorDelegate(type, workspace) {}
};

class BranchQueryEditorDelegate : public FormDescQueryEditorDelegate {
  Q_OBJECT
 public:
  BranchQueryEditorDelegate(Obj::ObjectType type, Gui::Workspace* workspace)
      : FormDescQueryEditorDelegate(type, workspace) {}
};

class StreamQueryEditorDelegate : public FormDescQueryEditorDelegate {
  Q_OBJECT
 public:
  StreamQueryEditorDelegate(Obj::ObjectType type, Gui::Workspace* workspace)
      : FormDescQueryEditorDelegate(type, workspace) {}
};

// File path lists: "Files" rows only.
class SimpleFilesListQueryEditorDelegate : public FormDescQueryEditorDelegate {
  Q_OBJECT
 public:
  explicit SimpleFilesListQueryEditorDelegate(Gui::Workspace* workspace)
      : FormDescQueryEditorDelegate(Obj::FILE, workspace) {}
  QStringList fieldNames() const override;
};

#endif
