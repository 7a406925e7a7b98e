#include <gtest/gtest.h>

#include <QMenu>

#include "desktop/core/util/queryexpression.h"
#include "desktop/widgets/namedfilters.h"

namespace {

Query Variable(const char* field, const char* variable) {
  return Query::ComparisonQuery(QLatin1String(field), Query::ComparisonTypeEqualTo,
                                QueryExpression(QueryExpression::TypeVariableName, QLatin1String(variable), true));
}

TEST(NamedFiltersTest, DialogsRecordTheirLaunches) {
  QWidget parent;
  const int before = EditFilterEditor::LastLaunch().count;
  const Query q = Variable("Owner", "QXUSER");
  EditFilterEditor::launchEditFilterEditor(nullptr, Obj::LABEL, q, &parent, Qt::Dialog);
  const FilterEditorLaunch& edit = EditFilterEditor::LastLaunch();
  EXPECT_EQ(edit.count, before + 1);
  EXPECT_EQ(edit.type, Obj::LABEL);
  EXPECT_EQ(edit.query, q);
  EXPECT_EQ(edit.parent, &parent);
  std::unique_ptr<NamedFiltersMenu> menu(NamedFiltersMenu::CreateNamedFiltersMenu(nullptr, nullptr, Obj::CLIENT));
  EXPECT_EQ(menu->type(), Obj::CLIENT);
  menu->loadFilters();
  EXPECT_EQ(menu->loadCount(), 1);
}

}  // namespace
