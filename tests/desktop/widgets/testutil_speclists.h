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
#include "desktop/obj/stash.h"
#include "tests/desktop/shell/views/testutil_shellviews.h"

namespace SpecListsTest {

inline Query Variable(const char* field, const char* variable) {
  return Query::ComparisonQuery(QLatin1String(field), Query::ComparisonTypeEqualTo,
                                QueryExpression(QueryExpression::TypeVariableName, QLatin1String(variable), false));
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

struct ListTest : ShellViewsTest::ShellViewTest {
  void open(int version = 31, bool caseSensitive = true) {
    ShellViewTest::open(version, caseSensitive);
    store->workspace(QStringLiteral("/home/u/ws"), QString(), stash);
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
