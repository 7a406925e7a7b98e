/*
 * Edits a query over file properties and turns it into the list of filters that listeners of
 * runFilters fetch with filterList. The editor holds the query being edited, mActiveQuery the one
 * last applied and mDefaultQuery the one kept for the workspace's scope; filter() moves the first
 * into the second and rebuilds the list. The list is owned here and stored in the settings when
 * the dialog closes. The summary methods describe the applied query in words, walking it
 * recursively.
 */
#include "desktop/windows/diff/uifilterdialog.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <memory>

#include "desktop/core/util/platform.h"
#include "desktop/gui/dialogutil.h"
#include "desktop/core/util/queryexpression.h"
#include "desktop/definitions/queryfilters.h"
#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/obj/objecttype.h"
#include "desktop/op/context.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/propertylist.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/formfilters/commonqueryeditordelegate.h"
#include "desktop/widgets/namedfilters.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/windows/diff/fdrdqueryeditordelegates.h"
#include "desktop/windows/swoosh/swooshfilter.h"

// Written on close by saveFiltersToPref and read by buildFilterList; both must agree on the layout
// below it.
const char UIFilterDialog::kFiltersPref[] = "ApplicationSettings.xml:FolderDiff/Filters";

namespace {

const Obj::ObjectType kDiffType = Obj::DIFF_QUERY;

// Whether the condition has a value to compare with.
bool Complete(const Query& sub) { return !sub.isEmpty() && !sub.rightExpression().value().toString().isEmpty(); }

}  // namespace

UIFilterDialog::UIFilterDialog(QWidget* parent, Shell::Workspace* workspace, Qt::WindowFlags flags)
    : QDialog(parent, flags), mWorkspace(workspace) {
  setWindowModality(Qt::NonModal);
  createUI();
}

UIFilterDialog::~UIFilterDialog() { clearFilters(); }

// Deletes the filters themselves, so pointers obtained from filterList are invalid after this, and
// thus after each rebuild of the list.
void UIFilterDialog::clearFilters() {
  qDeleteAll(mFilterList);
  mFilterList.clear();
}

void UIFilterDialog::createUI() {
  setObjectName(QStringLiteral("UIFilterDialog"));
  setWindowTitle(tr("Filter Files"));
  resize(450, 100);
  QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
  setSizePolicy(policy);
  setSizeGripEnabled(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);

  mQueryEditor = new QueryEditor(this);
  mQueryEditor->setObjectName(QStringLiteral("UIFilterDialogQueryEditor"));
  mQueryEditor->setNestingMode(QueryEditor::NestingModeSimple);
  mQueryEditor->setLayoutStyle(QueryEditor::LayoutStyleTwoPart);
  mQueryEditor->setDelegate(new FD_QueryEditorDelegate(mWorkspace));
  mQueryEditor->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("UIFilterDialogScrollArea"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  // setWidget makes the editor a child of the scroll area, which the layout in turn places in the
  // dialog.
  scroll->setWidget(mQueryEditor);
  scroll->setMinimumWidth(450);

  auto* box = new DialogButtonBox(this);
  mFilterButton = new QPushButton(tr("&Filter"), this);
  mSaveButton = new QPushButton(tr("&Save..."), this);
  mDefaultButton = new QPushButton(tr("Set as D&efault"), this);
  mCloseButton = new QPushButton(tr("&Close"), this);
  box->addButton(mFilterButton, QDialogButtonBox::AcceptRole);
  box->addButton(mSaveButton, QDialogButtonBox::ActionRole);
  box->addButton(mDefaultButton, QDialogButtonBox::ActionRole);
  // On the Mac the button stays out of the box. It is still a child of the dialog, so it has to be
  // hidden or it would show up outside the layout.
  if (Platform::ID() == Platform::MacID)
    mCloseButton->hide();
  else
    box->addButton(mCloseButton, QDialogButtonBox::RejectRole);

  layout->addWidget(scroll);
  layout->addItem(new QSpacerItem(0, 15, QSizePolicy::Minimum, QSizePolicy::Minimum));
  layout->addWidget(box);

  // The buttons are connected one by one and the box's accepted signal is not used here, so
  // applying a filter leaves the dialog open.
  connect(mFilterButton, &QPushButton::clicked, this, &UIFilterDialog::filter);
  connect(mSaveButton, &QPushButton::clicked, this, &UIFilterDialog::save);
  connect(mDefaultButton, &QPushButton::clicked, this, &UIFilterDialog::setDefaultFilter);
  connect(mCloseButton, &QPushButton::clicked, this, &UIFilterDialog::cancel);
  connect(mQueryEditor, &QueryEditor::textEdited, this, &UIFilterDialog::queryTextEdited);

  runDefaultFilter();
  // An editor's first condition has no value yet: Filter waits for one, as
  // it does while the user edits.
  queryTextEdited();
}

// Loads the default into the editor and makes it the active query with its filter list, but emits
// nothing: whoever creates the dialog has to read filterList for the first run. Without a
// workspace the editor's own query serves as the default.
void UIFilterDialog::runDefaultFilter() {
  const Query current = mQueryEditor->query();
  mDefaultQuery = mWorkspace ? QueryFilters(mWorkspace->scopeName()).getQuery(kDiffType, current) : current;
  mQueryEditor->setQuery(mDefaultQuery);
  mActiveQuery = mDefaultQuery;
  makeFilterListFromQuery(mActiveQuery);
}

// Filter is available when each condition has a value. With one condition filled in and a second
// one blank it stays off, as it does for an empty query.
void UIFilterDialog::queryTextEdited() {
  const Query q = mQueryEditor->query();
  if (q.isEmpty()) {
    mFilterButton->setEnabled(false);
    return;
  }
  bool ok = true;
  for (const Query& sub : q.subQueries()) {
    if (!Complete(sub)) {
      ok = false;
      break;
    }
  }
  mFilterButton->setEnabled(ok);
}

// Applies a query as if the user had entered it and pressed Filter, whatever state that button is
// in.
void UIFilterDialog::filterQuery(Query query) {
  mQueryEditor->setQuery(query);
  filter();
}

// Query and list are replaced before the signal, so a listener that calls filterList gets the new
// filters.
void UIFilterDialog::filter() {
  mActiveQuery = mQueryEditor->query();
  makeFilterListFromQuery(mActiveQuery);
  emit runFilters();
}

// The list is a copy but the filters are not: they still belong to the dialog and last until the
// next rebuild.
QList<SwooshFilter*> UIFilterDialog::filterList() const {
  QList<SwooshFilter*> list;
  for (SwooshFilter* f : mFilterList)
    if (f->enabled) list << f;
  return list;
}

void UIFilterDialog::makeFilterListFromQuery(const Query& query) {
  clearFilters();
  // The catch-all for "*" comes first and is there even for an empty query, so the list is not
  // empty after a rebuild.
  mFilterList << new SwooshFilter(true, true, SwooshFilter::FILTER_WILDCARD, QStringLiteral("*"),
                                  SwooshFilter::ACTION_CATCH_ALL, nullptr, mQueryEditor, tr("File Name"));
  for (const Query& sub : query.subQueries()) {
    if (sub.isEmpty()) continue;
    const QString pattern = SwooshFilter::ConvertQueryToString(sub);
    // A condition that converts to no pattern adds no filter. Two conditions of which one gives no
    // pattern make a list of two: the catch-all and one condition.
    if (pattern.isEmpty()) continue;
    // The second argument is false for a negated condition, so the pattern itself does not carry
    // the negation.
    mFilterList << new SwooshFilter(true, !sub.negatesResult(), SwooshFilter::FILTER_WILDCARD, pattern,
                                    SwooshFilter::ACTION_CONDITION, nullptr, mQueryEditor, sub.propertyName());
  }
}

// One condition without a value discards the whole default, not just that condition: a filled and
// a blank one together store an empty query. Without a workspace the default changes in this
// dialog only.
void UIFilterDialog::setDefaultFilter() {
  mDefaultQuery = mQueryEditor->query();
  for (const Query& sub : mDefaultQuery.subQueries()) {
    if (!Complete(sub)) {
      mDefaultQuery = Query();
      break;
    }
  }
  if (!mWorkspace) return;
  QueryFilters filters(mWorkspace->scopeName());
  filters.setQuery(kDiffType, mDefaultQuery);
  filters.save();
}

// Hands over what the editor shows now, which may differ from the query last applied.
void UIFilterDialog::save() {
  EditFilterEditor::launchEditFilterEditor(mWorkspace, kDiffType, mQueryEditor->query(), this, DialogUtil::ToolWindowFlags());
}

// Empties the editor only. mActiveQuery and the filter list stay in force until filter() runs.
void UIFilterDialog::clearActiveQuery() { mQueryEditor->setQuery(Query()); }

// Goes through close() so that closeEvent stores the filters. Filters already applied are not
// undone.
void UIFilterDialog::cancel() { close(); }

void UIFilterDialog::closeEvent(QCloseEvent* event) {
  saveFiltersToPref();
  event->accept();
}

void UIFilterDialog::saveFiltersToPref() {
  PropertyList list;
  // The position is the key, "0", "1" and so on, which lets buildFilterList restore the order.
  // Clones are stored because the property list owns what it holds, while the originals stay with
  // mFilterList. Disabled filters are stored as well.
  for (int i = 0; i < mFilterList.size(); ++i) list.insert(QString::number(i), XMLManager::Clone(*mFilterList[i]));
  Prefs::SetXMLSerializable(Prefs::FQ(kFiltersPref), list);
}

// Appends the stored filters to whatever the list already holds. Nothing stored, or something
// other than a property list, leaves it unchanged.
void UIFilterDialog::buildFilterList() {
  std::unique_ptr<XMLSerializable> stored(Prefs::CopyXMLSerializable(Prefs::FQ(kFiltersPref)));
  auto* list = dynamic_cast<PropertyList*>(stored.get());
  if (!list) return;
  const int count = list->count();
  for (int i = 0; i < count; ++i) {
    // A missing key or an entry of another type is skipped, and the rest are still read.
    auto* filter = dynamic_cast<SwooshFilter*>(list->find(QString::number(i)));
    if (!filter) continue;
    // Cloned, so the temporary list keeps what it owns.
    auto* copy = dynamic_cast<SwooshFilter*>(XMLManager::Clone(*filter));
    if (copy) {
      // The editor is a live object of this dialog, so the copy is given the present one, just as
      // new filters are.
      copy->queryEditor = mQueryEditor;
      mFilterList << copy;
    }
  }
}

// ---- Summaries

QString UIFilterDialog::activeSummary() const {
  // A condition without a value made no filter, so it is not described.
  bool any = false;
  for (const Query& sub : mActiveQuery.subQueries()) {
    if (Complete(sub)) {
      any = true;
      break;
    }
  }
  // The null string tells the caller that there is nothing to describe.
  if (!any) return QString();
  // Describes the applied query, so edits that have not been filtered yet do not appear.
  return querySummaryString(mActiveQuery, mQueryEditor->delegate(), Qt::RichText);
}

// Null means no text for this part, and the compound summary relies on that to leave the part out
// together with its separator.
QString UIFilterDialog::querySummaryString(const Query& query, const QueryEditorDelegate* delegate,
                                           Qt::TextFormat format) const {
  if (query.isNull()) return QString();
  if (query.type() == Query::TypeCompound) return querySummaryStringCompound(query, delegate, format);
  if (query.type() == Query::TypeComparison) return querySummaryStringComparison(query, delegate, format);
  return QString();
}

// The separator goes between parts that have text: with "and", three conditions whose middle one
// yields null read as the first and the third joined by a single "and". If no part has text the
// result stays null, so an enclosing compound skips it too.
QString UIFilterDialog::querySummaryStringCompound(const Query& query, const QueryEditorDelegate* delegate,
                                                   Qt::TextFormat format) const {
  const QList<Query> subs = query.subQueries();
  if (subs.isEmpty()) return QString();
  QString word;
  if (query.compoundType() == Query::CompoundTypeAnd) word = tr("and");
  if (query.compoundType() == Query::CompoundTypeOr) word = tr("or");
  const QString separator = format == Qt::RichText
                                ? QStringLiteral(" <font color=\"gray\">%1</font> ").arg(word.toHtmlEscaped())
                                : QStringLiteral(" %1 ").arg(word);
  QString result;
  bool first = true;
  for (const Query& sub : subs) {
    const QString s = querySummaryString(sub, delegate, format);
    // isNull, not isEmpty: a part that is empty but not null still counts and gets its separator.
    if (s.isNull()) continue;
    if (!first) result += separator;
    first = false;
    result += s;
  }
  return result;
}

QString UIFilterDialog::querySummaryStringComparison(const Query& query, const QueryEditorDelegate* delegate,
                                                     Qt::TextFormat format) const {
  // The wording comes from CommonQueryEditorDelegate, so with another delegate, or none, a
  // comparison has no text.
  const auto* common = dynamic_cast<const CommonQueryEditorDelegate*>(delegate);
  if (!common) return QString();
  Op::Context* context = mWorkspace ? mWorkspace->context() : nullptr;
  const QHash<QString, QVariant> vars = context ? context->querySubstitutionVariables() : QHash<QString, QVariant>();
  QSet<int> propertyWords;
  QSet<int> valueWords;
  // The two sets receive positions in the returned words, not the words themselves; the loop below
  // looks up valueWords by index.
  const QStringList words = common->getSummaryTextForQuery(query, &propertyWords, &valueWords, vars);
  if (format != Qt::RichText) return words.join(QLatin1Char(' '));

  // Words from data go through toHtmlEscaped, and the outer grey element is
  // closed at the end so that nothing after this comparison turns grey.
  QString rich = QStringLiteral("<font color=\"grey\">%1 ").arg(query.propertyName().toHtmlEscaped());
  QString key = QueryEditorDelegate::SentenceKeyForComparison(query.comparison());
  // The prefix selects the negated phrase by its key, so the negation is worded as a whole instead
  // of being put in front of the positive phrase.
  if (query.negatesResult()) key.prepend(QueryEditorDelegate::NotSentenceKeyPrefix());
  const QString phrase = QueryEditorDelegate::StandardDisplayableValue(key, QMetaType::QString).toString();
  rich += QStringLiteral("<font color=\"grey\">%1</font> ").arg(phrase.toHtmlEscaped());
  bool black = false;
  // Words listed in valueWords keep the outer grey, the others are black, and neighbours of one
  // colour share an element. With three words and valueWords holding 1, the first is black, the
  // second grey and the third black again, in quotes because it is the last.
  for (int i = 0; i < words.size(); ++i) {
    const bool keepsColour = valueWords.contains(i);
    // Closed before the space and the next word are added, so the black element covers black words
    // alone and the nesting stays balanced.
    if (keepsColour && black) {
      rich += QStringLiteral("</font>");
      black = false;
    }
    if (i > 0) rich += QLatin1Char(' ');
    if (!keepsColour && !black) {
      rich += QStringLiteral("<font color=\"black\">");
      black = true;
    }
    const QString word = words[i].toHtmlEscaped();
    rich += i == words.size() - 1 ? tr("\"%1\"").arg(word) : word;
  }
  // The last word may have left the black element open; it has to be closed before the outer one.
  if (black) rich += QStringLiteral("</font>");
  rich += QStringLiteral("</font>");
  return rich;
}
