/*
 * Edits a Query as a tree of QueryEditorRow objects and lays the rows' widgets out in one grid.
 * setQuery() replaces the tree, and query() reads the current state back from it. Add and remove
 * requests from the rows change the tree and end in afterStructuralChange(), which validates,
 * schedules a layout, updates the buttons and emits queryChanged. Layout is deferred:
 * dirtyTheLayout() starts a timer, and layoutRows() later builds a new grid and destroys widgets
 * it no longer places. A delegate has to be set before a query can be shown.
 */
#include "desktop/widgets/queryeditor.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QTimer>

#include "desktop/gui/keypresscountereventfilter.h"
#include "desktop/settings/prefs.h"
#include "desktop/widgets/formfilters/filtereditorvalues.h"
#include "desktop/widgets/queryeditordelegate.h"
#include "desktop/widgets/queryeditorrow.h"
#include "desktop/widgets/sentencekeyedit.h"

// The button and path icons live in this library's resource.
static void InitQueryEditorResources() { Q_INIT_RESOURCE(queryeditor); }

namespace {

const char kFile[] = "desktop/widgets/queryeditor.cc";
const char kPathIcon[] = ":/path_build_icon.png";
// In the single-box and two-part styles a level is indented this far.
const int kIndentStep = 10;
const int kPathEditIndent = 18;
const int kNonQueryGap = 5;
// The first column of the remove, add-rule and add-group buttons.
const int kGridButtonColumn = 4;
const int kBoxButtonColumn = 2;
const char kFilesKey[] = "Files";
const char kPathEditName[] = "QXPathEdit";

// Descends into nested layouts, because most rows put their widgets in boxes inside the grid.
// Spacers are passed over.
void CollectWidgets(const QLayout* layout, QSet<QWidget*>* widgets) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* widget = item->widget()) widgets->insert(widget);
    if (const QLayout* inner = item->layout()) CollectWidgets(inner, widgets);
  }
}

QHBoxLayout* NewBox() {
  QHBoxLayout* box = new QHBoxLayout;
  box->setContentsMargins(0, 0, 0, 0);
  return box;
}

QHBoxLayout* IndentedBox(int indent) {
  QHBoxLayout* box = NewBox();
  // Level 2 gives 20 pixels. A hidden root row lowers the levels by one, so a negative level is
  // possible and is taken as zero.
  box->addItem(new QSpacerItem(qMax(0, indent) * kIndentStep, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
  return box;
}

}  // namespace

QString QueryEditor::CurrentUserText() { return tr("Current user"); }

QString QueryEditor::CurrentWorkspaceText() { return tr("Current workspace"); }

QueryEditor::QueryEditor(QWidget* parent) : QWidget(parent) {
  InitQueryEditorResources();
  setAttribute(Qt::WA_MacSmallSize);
  // Being single-shot with a zero interval, the timer runs one layout pass once control is back in
  // the event loop.
  layoutTimer = new QTimer(this);
  layoutTimer->setSingleShot(true);
  layoutTimer->setInterval(0);
  connect(layoutTimer, &QTimer::timeout, this, &QueryEditor::layoutRows);
  grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  keyCounter = new KeyPressCounterEventFilter(this);
  connect(keyCounter, &KeyPressCounterEventFilter::stoppedTyping, this, &QueryEditor::applyFilterRequested);
}

// The editor owns both the delegate and the row tree. Each member is nulled no later than its tree
// or delegate could be asked for again: root is cleared before the delete, so a query() call made
// meanwhile gives a null Query and does not walk rows being destroyed.
QueryEditor::~QueryEditor() {
  delete editorDelegate;
  editorDelegate = nullptr;
  QueryEditorRow* tree = root;
  root = nullptr;
  delete tree;
  nonQuery.clear();
}

// Takes ownership of the delegate. The old rows go before the old delegate, and passing the
// current delegate again does not delete it.
void QueryEditor::setDelegate(QueryEditorDelegate* d) {
  QueryEditorRow* tree = root;
  root = nullptr;
  delete tree;
  if (editorDelegate != d) delete editorDelegate;
  editorDelegate = d;
  reset();
}

// Deleting the tree first makes query() null, so setQuery() rebuilds even when the default query
// was the one on show; with the rows still there it would return early.
void QueryEditor::reset() {
  QueryEditorRow* tree = root;
  root = nullptr;
  delete tree;
  resetQuery();
}

void QueryEditor::resetQuery() { setQuery(editorDelegate ? defaultQuery() : Query()); }

Query QueryEditor::defaultQuery() const { return editorDelegate ? editorDelegate->defaultQuery(this) : Query(); }

// A null query stands for the delegate's default. Nothing happens when the rows already show an
// equal query, so a queryChanged listener that passes the same query back does not start a loop.
void QueryEditor::setQuery(const Query& q) {
  const Query shown = q.isNull() ? defaultQuery() : q;
  // Case sensitivities are the container's business: they do not rebuild.
  if (shown.compare(query(), false)) return;
  if (!editorDelegate) {
    qWarning("%s:%d - QueryEditor: Ignoring setQuery(). Must set QueryEditorDelegate before setting a query. "
             "Objects: %s",
             kFile, __LINE__, qUtf8Printable(objectName()));
    return;
  }
  QueryEditorRow* tree = root;
  root = nullptr;
  delete tree;
  // The list lets go of the extra rows here; their widgets are destroyed by the next layoutRows(),
  // which no longer places them.
  nonQuery.clear();
  root = rowWithQuery(shown, nullptr);
  validateRows();
  dirtyTheLayout();
  updateButtonStates();
  emit queryChanged(shown);
}

Query QueryEditor::query() const { return root ? root->query() : Query(); }

Query QueryEditor::queryFromRow(const QueryEditorRow* row) const { return row ? row->query() : Query(); }

void QueryEditor::setNestingMode(NestingMode mode) {
  nesting = mode;
  dirtyTheLayout();
  updateButtonStates();
}

void QueryEditor::setLayoutStyle(LayoutStyle newStyle) {
  if (newStyle == style) return;
  style = newStyle;
  dirtyTheLayout();
}

void QueryEditor::validateRows() {
  bool refresh = false;
  // The loop has no early exit, because the call does the validating as well as reporting:
  // stopping at the first true would leave later rows unchecked.
  for (QueryEditorRow* row = root; row; row = row->next())
    if (row->validateReturningLayoutRefreshStatus()) refresh = true;
  if (refresh) dirtyTheLayout();
}

void QueryEditor::updateButtonStates() {
  for (QueryEditorRow* row = root; row; row = row->next()) {
    QAbstractButton* remove = row->buttonforType(QueryEditorRow::ButtonTypeRemove);
    QAbstractButton* add = row->buttonforType(QueryEditorRow::ButtonTypeAddComparison);
    QAbstractButton* group = row->buttonforType(QueryEditorRow::ButtonTypeAddCompound);
    if (row->isEditor()) {
      const QueryEditorRow* rule = row->parentRow();
      // A list of values keeps at least one editor, so its last one cannot be removed.
      if (remove) remove->setEnabled(rule && rule->allChildRows().size() >= 2);
      if (add) add->setEnabled(true);
      if (group) group->setEnabled(false);
      continue;
    }
    bool onlyChild = true;
    // A row may go if any group above it has another child, since removeRow() also takes groups
    // that become empty. In a root holding a rule and a group of one rule, that inner rule is
    // removable and takes its group along. If the root held only the group, neither could be
    // removed. The root has no parent, so its remove button stays off.
    for (const QueryEditorRow* up = row->parentRow(); up; up = up->parentRow())
      if (up->allChildRows().size() >= 2) onlyChild = false;
    const bool canAdd = row != root && editorDelegate &&
                        !editorDelegate->allowedSentenceKeys(this, row->type(), QStringList()).isEmpty();
    if (remove) remove->setEnabled(!onlyChild);
    if (add) add->setEnabled(canAdd);
    if (group) group->setEnabled(canAdd && row->indentLevel() < maxDepth);
  }
}

void QueryEditor::dirtyTheLayout() {
  // Calls made before the timer fires share one layout pass, so callers may mark the layout dirty
  // as often as they like. Widget positions are not up to date until that pass has run.
  if (layoutTimer->isActive()) return;
  layoutTimer->setSingleShot(true);
  layoutTimer->start(0);
}

void QueryEditor::saveEditorValuesToPrefs(const QString& scope, const QString& listName) const {
  if (listName.isEmpty()) return;
  for (const QueryEditorRow* row = root; row; row = row->next()) {
    if (row->isEditor() || row->widgets().isEmpty() || row->sentenceKeyPath().isEmpty()) continue;
    // Only rows whose last widget is a combo box have texts to save.
    const QComboBox* combo = qobject_cast<const QComboBox*>(row->widgets().last());
    if (!combo) continue;
    QStringList texts;
    for (int i = 0; i < qMin(combo->count(), combo->maxCount()); ++i) {
      const QString text = combo->itemText(i);
      // The two placeholder texts are translated interface words, not values the user entered, and
      // are left out.
      if (text != CurrentUserText() && text != CurrentWorkspaceText()) texts.append(text);
    }
    // With nothing to save, the stored list stays as it was.
    if (texts.isEmpty()) continue;
    const QByteArray key = QByteArray(FILTER_EDITOR_VALUES) + row->sentenceKeyPath().first().toUtf8();
    Prefs::SetVariant(Prefs::WS(scope, key.constData(), listName), texts);
  }
}

void QueryEditor::connectRowSignals(QueryEditorRow* row) {
  connect(row, &QueryEditorRow::childComparisonRowRequested, this, &QueryEditor::addComparisonRow);
  connect(row, &QueryEditorRow::childCompoundRowRequested, this, &QueryEditor::addCompoundRow);
  connect(row, &QueryEditorRow::removeRowRequested, this, &QueryEditor::removeRow);
}

// Builds the row for a query and, for a compound, its children by recursion. The caller owns a
// returned root; children are handed to their parent by insertRowAfterRow(). A null query gives no
// row.
QueryEditorRow* QueryEditor::rowWithQuery(const Query& q, QueryEditorRow* parent) {
  switch (q.type()) {
    case Query::TypeNull: return nullptr;
    case Query::TypeComparison: {
      QueryEditorRow* row = new QueryEditorRow(Query::TypeComparison, this, parent, q);
      connectRowSignals(row);
      return row;
    }
    case Query::TypeCompound: {
      QueryEditorRow* row = new QueryEditorRow(Query::TypeCompound, this, parent, q);
      connectRowSignals(row);
      QueryEditorRow* after = nullptr;
      for (const Query& sub : q.subQueries()) {
        if (QueryEditorRow* child = rowWithQuery(sub, row)) {
          row->insertRowAfterRow(child, after);
          // Moves on only when a row was made, so order survives gaps: for a, null, b, row a goes
          // first and b directly after a.
          after = child;
        }
      }
      return row;
    }
  }
  qWarning("%s:%d - QueryEditor::rowWithQuery() queryType '%d' not recognized. Returning NULL", kFile, __LINE__,
           int(q.type()));
  return nullptr;
}

// Puts the new row below the sender at the same level, under the sender's parent, although the
// rows' signals speak of a child.
void QueryEditor::addRow(Query::Type type, QueryEditorRow* sibling) {
  if (!sibling) {
    qWarning("%s:%d - can't add a row when there is no sibling row above it", kFile, __LINE__);
    return;
  }
  QueryEditorRow* parent = sibling->parentRow();
  QueryEditorRow* row = new QueryEditorRow(type, this, parent);
  connectRowSignals(row);
  if (parent) parent->insertRowAfterRow(row, sibling);
  if (type == Query::TypeCompound) {
    // A new group starts with one rule.
    QueryEditorRow* rule = new QueryEditorRow(Query::TypeComparison, this, row);
    connectRowSignals(rule);
    row->insertRowAfterRow(rule, nullptr);
  }
  // showStart is the index of the first widget a row shows. value() gives null when the row has
  // fewer widgets, and then the previous choice stays.
  if (QWidget* widget = row->widgets().value(showStart)) ensureVisible = widget;
}

void QueryEditor::addRowAndUpdate(Query::Type type, QueryEditorRow* sender) {
  // Sent before the tree changes: a listener that calls query() here still gets the old query, and
  // queryChanged brings the new one.
  emit childComparisonRowRequested();
  addRow(type, sender);
  afterStructuralChange();
}

void QueryEditor::afterStructuralChange() {
  // Validation comes first because it may alter what the rows ask of the layout; queryChanged goes
  // last, when rows and buttons agree.
  validateRows();
  dirtyTheLayout();
  updateButtonStates();
  emit queryChanged(query());
}

void QueryEditor::addComparisonRow(QueryEditorRow* sender) { addRowAndUpdate(Query::TypeComparison, sender); }

void QueryEditor::addCompoundRow(QueryEditorRow* sender) { addRowAndUpdate(Query::TypeCompound, sender); }

void QueryEditor::removeRow(QueryEditorRow* row) {
  if (!row || row == root) return;
  emit removeRowRequested();
  // An emptied group goes with its last rule; the root stays.
  while (row && row != root) {
    // The parent is read before the delete. Removing the only rule of a group deletes the rule,
    // then the group, and goes on upwards until a parent still has children or the root is
    // reached.
    QueryEditorRow* parent = row->parentRow();
    // The pointer would dangle once the row's widgets are gone.
    if (ensureVisible && row->widgets().contains(ensureVisible)) ensureVisible = nullptr;
    delete row;
    row = parent && parent->allChildRows().isEmpty() ? parent : nullptr;
  }
  afterStructuralChange();
  emit applyFilterRequested();
}

void QueryEditor::onApplyFilterRequested() { emit applyFilterRequested(); }

void QueryEditor::showEvent(QShowEvent* event) {
  dirtyTheLayout();
  QWidget::showEvent(event);
}

// Places one row's widgets and buttons in grid row g. Entries in the widget list may be null and
// are skipped.
void QueryEditor::placeRow(QueryEditorRow* row, int g, LayoutStyle placing, int iconWidth) {
  const QList<QWidget*> widgets = row->widgets();
  const int n = widgets.size();
  const int indent = row->indentLevel() - (shouldShowRootRow() ? 0 : 1);
  int buttonColumn = kBoxButtonColumn;
  switch (placing) {
    case LayoutStyleSingleBox: {
      QHBoxLayout* box = IndentedBox(indent);
      bool sawEditor = false;
      for (int i = 0; i < n; ++i) {
        QWidget* widget = widgets[i];
        if (!widget) continue;
        const bool isEditor = row->isDelegateEditor(widget);
        const bool last = i == n - 1;
        // Delegate editors take the spare width; the last widget takes it only when no editor came
        // before. Three widgets without an editor get stretch 0, 0, 1; with an editor in the
        // middle they get 0, 1, 0.
        box->addWidget(widget, isEditor || (last && !sawEditor) ? 1 : 0);
        sawEditor = sawEditor || isEditor;
      }
      grid->addLayout(box, g, 0, 1, 2);
      break;
    }
    case LayoutStyleTwoPart: {
      const int front = qMin(n, 2);
      QHBoxLayout* box = IndentedBox(indent);
      for (int i = 0; i < front; ++i) {
        QWidget* widget = widgets[i];
        if (!widget) continue;
        if (row == root && i == 0) {
          QHBoxLayout* match = NewBox();
          // A new label is made on each pass; the one from the pass before is not placed again, so
          // layoutRows() destroys it.
          QLabel* label = new QLabel(tr("Match"));
          label->setVisible(shouldShowRootRow());
          match->addWidget(label);
          match->addWidget(widget);
          box->addLayout(match, 0);
        } else {
          box->addWidget(widget, i == 0 ? 0 : 1);
        }
      }
      // Two front widgets leave column 1 to the rest of the row; a single one spans columns 0 and
      // 1.
      grid->addLayout(box, g, 0, 1, 3 - front);
      if (n >= 3) {
        QHBoxLayout* rest = NewBox();
        for (int i = 2; i < n; ++i)
          if (widgets[i]) rest->addWidget(widgets[i]);
        grid->addLayout(rest, g, 1, 1, 1);
      }
      break;
    }
    case LayoutStyleGrid: {
      buttonColumn = kGridButtonColumn;
      const bool files = row->sentenceKeyPath().value(0) == QLatin1String(kFilesKey);
      for (int i = 0; i < n;) {
        QWidget* widget = widgets[i];
        if (!widget) {
          ++i;
          continue;
        }
        widget->setMaximumHeight(kGridRowHeight);
        const SentenceKeyEdit* fixed = qobject_cast<const SentenceKeyEdit*>(widget);
        if (files && i == 0 && fixed && fixed->entries().size() == 1) {
          // A fixed "Files" word and its path share one box.
          QHBoxLayout* box = NewBox();
          box->addWidget(widget);
          if (QWidget* second = widgets.value(1)) {
            second->setMaximumHeight(kGridRowHeight);
            box->addWidget(second, 200);
          }
          // Spans columns 0 to 3, which ends just before the button columns. Both widgets are used
          // up, so the index moves by two.
          grid->addLayout(box, g, 0, 1, 4);
          i += 2;
        } else if (files && i == 1) {
          grid->addWidget(widget, g, 1, 1, 4);
          ++i;
        } else if (widget->objectName() == QLatin1String(kPathEditName)) {
          QHBoxLayout* box = NewBox();
          box->addItem(new QSpacerItem(kPathEditIndent, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
          box->addWidget(widget);
          grid->addLayout(box, g, 0, 1, 4);
          ++i;
        } else {
          grid->addWidget(widget, g, i);
          ++i;
          // The index has already moved on, so the spacer lands in the next column and keeps that
          // at least one icon wide: the widget in column 0 puts its spacer in column 1.
          grid->addItem(new QSpacerItem(iconWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), g, i);
        }
      }
      break;
    }
  }
  const QueryEditorRow::ButtonType types[] = {QueryEditorRow::ButtonTypeRemove,
                                              QueryEditorRow::ButtonTypeAddComparison,
                                              QueryEditorRow::ButtonTypeAddCompound};
  // The enum value doubles as the column offset, so reordering ButtonType would reorder the
  // buttons on screen.
  for (QueryEditorRow::ButtonType type : types)
    if (QAbstractButton* button = row->buttonforType(type)) grid->addWidget(button, g, buttonColumn + int(type));

  // Placed widgets now belong to the editor: their visibility holds.
  const bool shown = row != root || shouldShowRootRow();
  // Widgets before showStart are hidden but still placed: leaving one out of a later pass would
  // make layoutRows() destroy it.
  for (int i = 0; i < n; ++i)
    if (widgets[i]) widgets[i]->setVisible(shown && i >= showStart);
}

void QueryEditor::layoutRows() {
  if (!root) return;
  ++passes;
  // Widgets stay with the editor; what the new layout does not place again
  // (labels, buttons of deleted rows, widgets of dropped non-query rows)
  // is destroyed at the end.
  QSet<QWidget*> before;
  if (QLayout* old = layout()) {
    CollectWidgets(old, &before);
    // A widget can hold only one layout, so the old one has to go before the new grid is
    // installed. Deleting a layout leaves its widgets alive.
    delete old;
  }
  grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);

  LayoutStyle placing = style;
  if (placing != LayoutStyleSingleBox && placing != LayoutStyleTwoPart && placing != LayoutStyleGrid) {
    qWarning("No QueryEditor::LayoutStyle with the value %d", int(style));
    placing = LayoutStyleGrid;
  }
  // actualSize() never exceeds what the icon can supply, so an oversized request yields its
  // largest real width.
  const int iconWidth = QIcon(QLatin1String(kPathIcon)).actualSize(QSize(9999, 9999)).width();
  int g = 0;
  for (QueryEditorRow* row = root; row; row = row->next(), ++g) placeRow(row, g, placing, iconWidth);

  if (!nonQuery.isEmpty()) {
    // After three query rows g is 3: the gap takes grid row 3 and the first extra row goes to row
    // 4.
    grid->addItem(new QSpacerItem(0, kNonQueryGap, QSizePolicy::Minimum, QSizePolicy::Fixed), g, 0);
    for (int k = 0; k < nonQuery.size(); ++k) {
      const QList<QWidget*>& widgets = nonQuery[k];
      const int r = g + 1 + k;
      for (int j = 0; j < widgets.size(); ++j) {
        if (!widgets[j]) continue;
        if (j + 1 < widgets.size())
          grid->addWidget(widgets[j], r, showStart + j);
        else
          grid->addWidget(widgets[j], r, showStart + j, 1, -1);
      }
    }
  }

  if (placing != LayoutStyleGrid) {
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
  } else {
    grid->setColumnStretch(2, 4);
    grid->setSizeConstraint(QLayout::SetMaximumSize);
  }
  QSet<QWidget*> placed;
  // Collected only after the query rows and the extra rows are in, because whatever is missing
  // from this set but was in the old layout is deleted next.
  CollectWidgets(grid, &placed);
  qDeleteAll(before - placed);
}
