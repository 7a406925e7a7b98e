// Saved workspace filters on a workspace of the built qxd: the filter
// editor's delegate reads the server's client form, and the filter it saves
// is what the filter manager reads back.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>

#include "desktop/definitions/definitionmodel.h"
#include "desktop/definitions/querydef.h"
#include "desktop/op/context.h"
#include "desktop/widgets/filtercontainereditor.h"
#include "desktop/widgets/editfiltereditor.h"
#include "desktop/widgets/formfilters/formdescqueryeditordelegate.h"
#include "desktop/widgets/queryeditor.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

// Adds nothing to its base, which supplies the workspace ws, and only gives these tests a suite
// name of their own.
class SavedFiltersAgainstQxdTest : public Ws1OnQxdTest {};

TEST_F(SavedFiltersAgainstQxdTest, AWorkspaceFilterSavedFromTheEditorReloadsIntoTheManager) {
  // The filter is a compound with a single comparison, so subQueries()[0] below is the Owner rule.
  const Query owner = Query::CompoundQuery(
      Query::CompoundTypeAnd,
      {Query::ComparisonQuery(QStringLiteral("Owner"), Query::ComparisonTypeEqualTo, QVariant(QStringLiteral("alice")))});
  Query saved;
  QStringList fields;
  {
    // The watch has to exist before the launch, because the editor is modal and is answered from
    // this callback while it is open. Results leave through the captured locals, as the editor is
    // not available afterwards.
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      auto* editor = qobject_cast<EditFilterEditor*>(modal);
      if (!editor) return;
      if (auto* d = qobject_cast<FormDescQueryEditorDelegate*>(editor->queryEditor()->delegate()))
        fields = d->propertyNames();
      auto* host = editor->findChild<QCheckBox*>(QStringLiteral("FilterByHostCheck"));
      if (host) host->setChecked(true);
      editor->nameEdit()->setText(QStringLiteral("mine"));
      // Read after the host check is set and before OK, so it holds exactly what is about to be
      // saved.
      saved = editor->query();
      editor->okButton()->click();
    });
    EditFilterEditor::launchEditFilterEditor(ws.get(), Obj::CLIENT, owner, nullptr, Qt::WindowFlags());
    ASSERT_EQ(watch.seen(), 1);
  }
  // The delegate offers the fields of the server's form.
  EXPECT_TRUE(fields.contains(QStringLiteral("Owner"))) << qPrintable(fields.join('|'));
  EXPECT_TRUE(fields.contains(QStringLiteral("Host"))) << qPrintable(fields.join('|'));
  EXPECT_EQ(saved.subQueryForPropertyName(QStringLiteral("Owner")), owner.subQueries()[0]);
  // The host restriction is stored as metadata of the query and not as another rule.
  EXPECT_EQ(saved.metaData().value(QStringLiteral("filterByHost")), QVariant(true));

  // The manager has no parent, so the test deletes it at the end.
  QPointer<FilterContainerEditor> manager = new FilterContainerEditor(ws.get(), Obj::CLIENT, nullptr);
  DefinitionModel* model = manager->typeModel(Obj::CLIENT);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->top()->children.size(), 1);
  auto* mine = dynamic_cast<QueryDef*>(model->top()->children[0]);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->name, QStringLiteral("mine"));
  EXPECT_EQ(mine->query, saved);
  // Metadata is compared separately, so a lost host flag fails here whatever the query comparison
  // covers.
  EXPECT_EQ(mine->query.metaData(), saved.metaData());
  // Opened again for editing, it shows the same filter.
  {
    // This editor uses the manager's model, so its scope ends before the manager is deleted.
    EditFilterEditor again(ws.get(), Obj::CLIENT, mine->query, mine->name, model, model->rootIndex(), manager);
    EXPECT_EQ(again.query(), saved);
    EXPECT_TRUE(again.findChild<QCheckBox*>(QStringLiteral("FilterByHostCheck"))->isChecked());
  }
  delete manager.data();
}

}  // namespace
