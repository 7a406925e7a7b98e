// Helpers of the spec list widgets' tests: a shell workspace over the
// object model's fake-context store (which records the command lines the
// lists send), a workspace on the root /home/u/ws mapping //depot/..., and
// the selection and drag payloads a user would make.

#ifndef QX_TESTS_DESKTOP_WIDGETS_TESTUTIL_SPECLISTS_H
#define QX_TESTS_DESKTOP_WIDGETS_TESTUTIL_SPECLISTS_H

#include <QCoreApplication>
#include <QDropEvent>

#include "desktop/core/util/queryexpression.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/formdesclist.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/shell/views/testutil_shellviews.h"

namespace SpecListsTest {

inline Query Variable(const char* field, const char* variable) {
  return Query::ComparisonQuery(QLatin1String(field), Query::ComparisonTypeEqualTo,
                                QueryExpression(QueryExpression::TypeVariableName, QLatin1String(variable), true));
}

inline Query Value(const char* field, const QString& value) {
  return Query::ComparisonQuery(QLatin1String(field), Query::ComparisonTypeEqualTo, QVariant(value));
}

inline Query All(const QList<Query>& subs) { return Query::CompoundQuery(Query::CompoundTypeAnd, subs); }

inline Query FilesList(const QStringList& paths) {
  QList<QVariant> values;
  for (const QString& p : paths) values.append(p);
  return Query::ComparisonQuery(QStringLiteral("Files"), Query::ComparisonTypeMatchesFileSyntax,
                                QueryExpression::AggregateWithValues(values, QueryExpression::TypeConstantValue));
}

inline QStringList Paths(const Query& query) {
  QStringList out;
  for (const QVariant& v : QueryExpression::ValuesFromAggregate(query.subQueryForPropertyName("Files").rightExpression()))
    out << v.toString();
  return out;
}

// The spec forms of the lists' types as a server gives them, with the
// fields the lists' filters name.
inline void SetListForms(Obj::Stash* stash) {
  const Op::FormDescList* forms = stash->formDescList();
  forms->setSpecDef(Op::FORM_CHANGE,
                    "Change;code:201;rq;;Date;code:202;type:date;;Client;code:203;;User;code:204;;"
                    "Status;code:205;type:select;val:pending/submitted;;Description;code:206;type:text;;"
                    "Jobs;code:209;type:wlist;;Files;code:210;type:llist;;",
                    "");
  forms->setSpecDef(Op::FORM_CLIENT,
                    "Client;code:301;rq;;Update;code:302;type:date;;Owner;code:304;;Host;code:305;;"
                    "Description;code:306;type:text;;Root;code:307;rq;type:line;;Stream;code:314;;",
                    "");
  forms->setSpecDef(Op::FORM_LABEL, "Label;code:651;rq;;Owner;code:653;;Description;code:654;type:text;;", "");
  forms->setSpecDef(Op::FORM_BRANCH, "Branch;code:301;rq;;Owner;code:304;;Description;code:306;type:text;;", "");
  forms->setSpecDef(Op::FORM_STREAM,
                    "Stream;code:701;rq;;Owner;code:703;;Name;code:704;type:line;;Parent;code:705;;"
                    "Type;code:706;type:select;val:mainline/development/release/virtual/task;;",
                    "");
}

struct ListTest : ShellViewsTest::ShellViewTest {
  void open(int version = 31, bool caseSensitive = true) {
    ShellViewTest::open(version, caseSensitive);
    store->workspace(QStringLiteral("/home/u/ws"), QString(), stash);
    SetListForms(stash);
  }
  void SetUp() override {
    PrefsTest::SetUp();
    open();
  }
  void select(const Ptr<Obj::Object>& object) {
    workspace->selectionManager()->itemChanged(object, nullptr, nullptr, {object});
  }
  Ptr<Obj::Object> depotFolder(const QString& path) { return Ptr<Obj::Object>(stash->createDirectory(path)); }
  // Sends a drag of the objects to the widget and drops it when it was taken.
  bool Drop(QWidget* widget, const QVector<Ptr<Obj::Object>>& objects) {
    Gui::QXVMime mime;
    mime.objects = objects;
    mime.sourceWorkspace = workspace.get();
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QCoreApplication::sendEvent(widget, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    return true;
  }
};

}  // namespace SpecListsTest

#endif
