/*
 * Lets the user type, pick or drop a stream and reports through streamValidated whether it is one.
 * Typing restarts a timer that leads to startSearch, whose list answers in streamListUpdated with
 * new suggestions. Separately, testValidity judges the text, at once or through isInlistCallback.
 * Two flags tie this together: validated holds back a second verdict on the same text, and
 * reconciling keeps changes made by the code from passing as typing. After setCustomList the
 * suggestions are fixed and typing starts no search.
 */
#include "desktop/widgets/uistreamcombobox.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QStringListModel>
#include <QTimer>

#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/streamlist.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/widgets/uispeclist.h"

namespace {

// The stream spec's parent field, as the picker's filter names it.
const char kParentField[] = "Parent";
// Search without a row limit, then back to the configured maximum.
const int kFetchAll = 0;
const int kFetchConfigured = 2;

}  // namespace

UIStreamComboBox::UIStreamComboBox(QWidget* parent) : UIClearableComboBox(parent) {
  qRegisterMetaType<UIStreamComboBox::ValidationResult>();
  setObjectName(QStringLiteral("Stream ComboBox"));
}

UIStreamComboBox::UIStreamComboBox(Obj::Stash* s, QWidget* parent) : UIStreamComboBox(parent) { init(s); }

UIStreamComboBox::UIStreamComboBox(Obj::Stash* s, const QueryEditor* editor, Shell::Workspace* workspace,
                                   QWidget* parent)
    : UIStreamComboBox(parent) {
  queryEditor = editor;
  ws = workspace;
  init(s);
  if (editor) {
    // The editor's slot changes the editor, not the pointer we keep.
    auto* target = const_cast<QueryEditor*>(editor);
    connect(this, QOverload<const Query&>::of(&UIStreamComboBox::filterTextChanged), target,
            &QueryEditor::onApplyFilterRequested);
    connect(lineEdit(), &QLineEdit::returnPressed, target, &QueryEditor::onApplyFilterRequested);
    connect(this, &UIClearableComboBox::textCleared, target, &QueryEditor::onApplyFilterRequested);
  }
}

UIStreamComboBox::~UIStreamComboBox() = default;

void UIStreamComboBox::init(Obj::Stash* s) {
  // The first stash stays for good; a second call would connect every signal twice.
  if (stash) return;
  stash = s;
  disconnectActivated();
  listModel = useListModel();
  connect(this, QOverload<int>::of(&QComboBox::activated), this, &UIStreamComboBox::testValidity);
  connect(this, &UIClearableComboBox::textCleared, this, &UIStreamComboBox::testValidity);
  connect(lineEdit(), &QLineEdit::textChanged, this, &UIStreamComboBox::textChanged);
  connect(editField(), &UILineEdit::pathDropped, this, &UIStreamComboBox::handleStreamDropped);
  searchTimer = new QTimer(this);
  searchTimer->setSingleShot(true);
  // A coarse timer may fire up to 5% early.
  searchTimer->setTimerType(Qt::PreciseTimer);
  connect(searchTimer, &QTimer::timeout, this, &UIStreamComboBox::startSearch);
}

bool UIStreamComboBox::isSearchPending() const { return searchTimer && searchTimer->isActive(); }

// A new text clears validated through textChanged, so the test runs. Setting the text already
// shown emits no change, and a verdict already given is not repeated.
void UIStreamComboBox::setFilterText(const QString& text) {
  setEditText(text);
  testValidity();
}

// Text such as "main (//depot/main)" is taken as a display name and its path extracted; a bare
// "//depot/main" lacks the " (//" and is returned as typed, as is a display name that yields no
// path.
QString UIStreamComboBox::streamFromText() const {
  const QString text = currentText();
  if (text.isEmpty()) return QString();
  if (text.contains(QLatin1String(" (//"))) {
    const QString path = Obj::Stream::StreamFromDisplayName(text);
    if (!path.isEmpty()) return path;
  }
  return text;
}

Ptr<Obj::Stream> UIStreamComboBox::streamOf(const QString& path) const {
  if (path.isEmpty() || !stash) return Ptr<Obj::Stream>();
  Ptr<Obj::Form> form = stash->formForID(Obj::STREAM, path);
  return Ptr<Obj::Stream>(qobject_cast<Obj::Stream*>(form.get()));
}

Ptr<Obj::Stream> UIStreamComboBox::streamObj() const { return streamOf(streamFromText()); }

// The old list is disconnected first, or its later updates would overwrite the suggestions of the
// new one. A null list just detaches.
void UIStreamComboBox::connectToList(const Ptr<Obj::StreamFilterFormList>& list) {
  if (streamList)
    disconnect(streamList.get(), QOverload<Obj::Object*>::of(&Obj::Object::updated), this,
               &UIStreamComboBox::streamListUpdated);
  streamList = list;
  if (streamList)
    connect(streamList.get(), QOverload<Obj::Object*>::of(&Obj::Object::updated), this,
            &UIStreamComboBox::streamListUpdated);
}

// Changing the items can change the edit text and move the cursor, so both are put back. The flag
// stays up throughout, or textChanged would drop the verdict and start another search.
void UIStreamComboBox::replaceSuggestions(const QSet<QString>& texts) {
  QLineEdit* edit = lineEdit();
  const QString typed = edit->text();
  const int cursor = edit->cursorPosition();
  reconciling = true;
  reconcileData(texts);
  if (edit->text() != typed) edit->setText(typed);
  edit->setCursorPosition(cursor);
  reconciling = false;
}

// After a search for "//depot/ma", going back to "//depot/m" keeps the suggestions until the new
// answer comes, while "//depot/mai" clears them at once. Both start a new search.
void UIStreamComboBox::textChanged(const QString& text) {
  if (reconciling) return;
  validated = false;
  if (customList) {
    if (text.isEmpty()) testValidity();
    return;
  }
  if (text.isEmpty() || text == lastSearchText || text == browseString()) return;
  // Shortening the last search keeps its answers; anything else drops them.
  if (!lastSearchText.startsWith(text)) replaceSuggestions(QSet<QString>());
  // Starting a running timer restarts it, so a burst of typing ends in one search after the last
  // key.
  if (searchTimer) searchTimer->start(kSearchDelayMs);
}

void UIStreamComboBox::startSearch() {
  searchTimer->stop();
  // Read now, not when the timer was started, and remembered so that textChanged can tell which
  // text the suggestions answer.
  lastSearchText = currentText();
  if (lastSearchText.isEmpty() || !stash) return;
  if (!streamList) {
    Ptr<Obj::FormList> list = stash->filterFormListForType(Obj::STREAM);
    Ptr<Obj::StreamFilterFormList> streams(qobject_cast<Obj::StreamFilterFormList*>(list.get()));
    if (!streams) return;
    // Connecting would fetch with the list's old filter.
    streams->setValidateOnConnection(false);
    connectToList(streams);
    streams->setValidateOnConnection(true);
  }
  // On the path field: the filter's "Name" is the stream's nickname field,
  // which never begins with "//".
  streamList->filter()->setValue(streamList->manager()->identifierKey(), lastSearchText + Core::Wildcard::Star());
  // The mode belongs to the stash, not to this list, so it is put back right after the request,
  // before other lists fetch under it.
  stash->setSpecListFetchMode(kFetchAll);
  streamList->validate(stash, 0, true);
  stash->setSpecListFetchMode(kFetchConfigured);
}

void UIStreamComboBox::streamListUpdated(Obj::Object* obj) {
  auto* list = qobject_cast<Obj::StreamFilterFormList*>(obj);
  if (!list) return;
  replaceSuggestions(list->displayNames());
  QCompleter* c = completer();
  if (!c) return;
  // An entry for browsing alone is no suggestion, so the popup closes as it does for an empty
  // list.
  if (count() == 0 || (count() == 1 && itemText(0) == browseString())) {
    if (c->popup()) c->popup()->hide();
    return;
  }
  // Over the whole combo, in the coordinates of the field it completes.
  c->complete(QRect(lineEdit()->mapFrom(this, QPoint(0, 0)), size()));
}

void UIStreamComboBox::emitValidated(ValidationResult result) {
  // Set before the emit, so a slot that calls testValidity again returns at once instead of
  // recursing.
  validated = true;
  emit streamValidated(result);
}

// Goes from cheap to costly: an exact match in a custom list, then the depot root prefix, then the
// stash's stream list, which answers later in isInlistCallback. Without that list no verdict is
// given.
void UIStreamComboBox::testValidity() {
  if (validated || !stash || currentText() == browseString()) return;
  if (customList && findText(currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
    emitValidated(StreamInList);
    return;
  }
  const QString path = streamFromText();
  if (!path.startsWith(Core::Path::DepotRootPath())) {
    emitValidated(StreamInvalid);
    return;
  }
  Ptr<Obj::FormList> list = stash->formListForType(Obj::STREAM);
  if (!list) return;
  // Found by name: the list answers through a signal of its own.
  list->inList(path, stash, this, SLOT(isInlistCallback(bool)));
}

void UIStreamComboBox::isInlistCallback(bool found) {
  const ValidationResult result = found ? StreamOnServer : StreamInvalid;
  if (found && customList) {
    Ptr<Obj::Stream> stream = streamObj();
    if (stream) {
      const QString shown = stream->displayName();
      // Added once, under its display name: the next test of that name finds it and answers
      // StreamInList without asking the stash.
      if (findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        // Through the model: the combo's own insert stops at its maximum count.
        reconciling = true;
        const int row = listModel->rowCount();
        listModel->insertRows(row, 1);
        listModel->setData(listModel->index(row), shown);
        reconciling = false;
      }
    }
  }
  // Comes after the insert, so slots already find the stream among the items.
  emitValidated(result);
}

// Detaching comes first, so that a search still under way cannot replace the custom names when it
// answers. Null streams are skipped and equal display names merge in the set. Even an empty list
// turns the custom mode on.
void UIStreamComboBox::setCustomList(const QList<Ptr<Obj::Stream>>& streams) {
  connectToList(Ptr<Obj::StreamFilterFormList>());
  QSet<QString> names;
  for (const Ptr<Obj::Stream>& s : streams)
    if (s) names.insert(s->displayName());
  customList = true;
  replaceSuggestions(names);
}

// The depot's list becomes streamList, so later searches filter it instead of fetching another. A
// null name is ignored.
void UIStreamComboBox::setDepotFilter(const QString& depot) {
  if (depot.isNull() || !stash) return;
  Ptr<Obj::Object> object = stash->refreshStreamDepot(stash->formForID(Obj::DEPOT, depot));
  Ptr<Obj::StreamFilterFormList> list(qobject_cast<Obj::StreamFilterFormList*>(object.get()));
  if (!list) return;
  connectToList(list);
  // A list that is not being read may send no update, so its names are shown now; otherwise the
  // signal brings them.
  if (!list->isUpdating()) streamListUpdated(list.get());
}

void UIStreamComboBox::focusOutEvent(QFocusEvent* event) {
  // Leaving the field forces the verdict for text that was typed but never confirmed.
  if (!validated) testValidity();
  UIClearableComboBox::focusOutEvent(event);
}

void UIStreamComboBox::browseForSpec() {
  showFormPicker(UISpecList::ObjFormToFormType(Obj::STREAM), ws,
                 Query::ComparisonQuery(QLatin1String(kParentField), Query::ComparisonTypeEqualTo,
                                        QVariant(QStringLiteral(""))));
}

// Only the first form counts, even if several were picked. The text is set before the signal, so
// listeners find it in place.
void UIStreamComboBox::handleFormSelected(Obj::Form** formList, int size) {
  if (size <= 0 || !formList || !formList[0]) return;
  auto* stream = qobject_cast<Obj::Stream*>(formList[0]);
  if (!stream) return;
  setFilterText(stream->displayName());
  emit filterTextChanged(Query());
}

// The argument is ignored; the dropped object comes from the edit field. Unless it is a managed
// file that leads to a known stream, text stays empty and the drop clears the field.
void UIStreamComboBox::handleStreamDropped(const QString&) {
  QString text;
  Ptr<Obj::Object> dropped = editField()->object();
  auto* spec = dynamic_cast<Obj::FileSpec*>(dropped.get());
  if (spec && stash && spec->isManaged(stash)) {
    Ptr<Obj::Stream> stream = streamOf(Core::Path::ToStreamPath(spec->depotPath(stash)));
    if (stream) text = stream->displayName();
  }
  setFilterText(text);
  emit filterTextChanged(Query());
}
