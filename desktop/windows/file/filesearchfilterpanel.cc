#include "desktop/windows/file/filesearchfilterpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "desktop/core/util/globalobjectmanager.h"
#include "desktop/widgets/mostrecentcombo.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/queryeditordelegate.h"
#include "desktop/widgets/uicombofilter.h"
#include "desktop/windows/file/filefinderwidget.h"
#include "desktop/windows/file/uifilecombooptions.h"

namespace {

const char kPath[] = "PATH";
const char kName[] = "Name";
const char kChange[] = "Change";
const char kDate[] = "Date";
const char kIncludeDeleted[] = "includeDeleted";

// Filter editors reach this through the editor's registry, which the editor's
// own library cannot link; handlers come after the settings manager (3).
[[maybe_unused]] void* const registered = GlobalObjectManager::genericRegister(
    31,
    [] {
      RegisterFileSearchFilterPanel();
      return qx::ok;
    },
    nullptr);

}  // namespace

FileSearchFilterPanel::FileSearchFilterPanel(QWidget* panel, Shell::Workspace* workspace, const Query& given,
                                             QWidget* dialog)
    : finderForm(new Ui::FileFinderWidget) {
  panel->setAttribute(Qt::WA_MacSmallSize);
  finderForm->setupUi(panel, workspace);
  QueryEditor* editor = finderForm->queryEditor;
  const Query query = given.isNull() ? editor->defaultQuery() : given;

  const Query path = query.subQueryForPropertyName(QLatin1String(kPath));
  if (!path.isEmpty()) finderForm->fileFilter->comboBox()->setEditText(path.rightExpression().value().toString());

  QList<Query> names;
  Query restriction;
  for (const Query& sub : query.subQueries()) {
    if (sub.type() != Query::TypeComparison) continue;
    if (sub.propertyName() == QLatin1String(kName)) names.append(sub);
    else if (sub.propertyName() == QLatin1String(kChange) || sub.propertyName() == QLatin1String(kDate))
      restriction = sub;
  }
  editor->setQuery(Query::CompoundQuery(Query::CompoundTypeAnd, names));

  editor->insertNonQueryRow({finderForm->ModifiedLabel});
  comboOptions = new UIFileComboOptions(workspace, dialog, editor, "FileComboOptions", Qt::WindowFlags());
  comboOptions->set(UIFileComboOptions::ChangeOption | UIFileComboOptions::DateOption, true);
  comboOptions->setMode(UIFileComboOptions::ChangeIndex);
  editor->insertNonQueryRow(comboOptions->widgets());

  if (!restriction.isNull() && editor->delegate()) {
    QStringList keys;
    QList<QVariant> values;
    editor->delegate()->getSentenceKeyPathAndDisplayableValuesForQuery(editor, restriction, keys, values);
    if (keys.size() == 3) {
      comboOptions->setMode(keys[0] == QLatin1String(kChange) ? UIFileComboOptions::ChangeIndex
                                                              : UIFileComboOptions::DateIndex);
      comboOptions->setComparison(keys[1]);
      comboOptions->setCurrentText(restriction.rightExpression().value().toString());
    }
  }

  finderForm->metadata = query.metaData();
  const auto deleted = finderForm->metadata.constFind(QLatin1String(kIncludeDeleted));
  if (deleted != finderForm->metadata.constEnd()) finderForm->includeDeleted->setChecked(deleted->toBool());
}

QueryEditor* FileSearchFilterPanel::queryEditor() const { return finderForm->queryEditor; }

QWidget* FileSearchFilterPanel::form() const { return finderForm; }

Query FileSearchFilterPanel::query() const {
  QueryEditor* editor = finderForm->queryEditor;
  Query result = editor->query();
  const QString scope = finderForm->fileFilter->currentText();
  if (scope.isEmpty()) return result;
  if (result.type() != Query::TypeCompound) {
    // A lone condition still carries the scope beside it.
    result = result.isNull() ? Query::CompoundQuery(Query::CompoundTypeAnd, {})
                             : Query::CompoundQuery(Query::CompoundTypeAnd, {result});
  }
  result << Query::ComparisonQuery(QLatin1String(kPath), Query::ComparisonTypeEqualTo, QVariant(scope));
  const QString key = QLatin1String(comboOptions->mode() == UIFileComboOptions::ChangeIndex ? kChange : kDate);
  const QString comparison = comboOptions->comparison();
  if (comparison.isEmpty()) return result;
  if (QueryEditorDelegate* delegate = editor->delegate())
    result << delegate->queryForSentenceKeysAndDisplayValues(editor, Query::TypeComparison,
                                                             {key, comparison, QStringLiteral("QString")},
                                                             {key, comparison, comboOptions->currentText()});
  QHash<QString, QVariant> meta = finderForm->metadata;
  meta.insert(QLatin1String(kIncludeDeleted),
              finderForm->includeDeleted->isEnabled() && finderForm->includeDeleted->isChecked());
  result.setMetaData(meta);
  return result;
}

void RegisterFileSearchFilterPanel() {
  EditFilterEditor::RegisterPanel(
      Obj::FILE, [](QWidget* panel, Shell::Workspace* workspace, const Query& query, QWidget* dialog) {
        return new FileSearchFilterPanel(panel, workspace, query, dialog);
      });
}
