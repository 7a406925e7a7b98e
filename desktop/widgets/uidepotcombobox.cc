/*
 * Feeds the combo from the stash's depot list and reports the name the user settles on. The list's
 * updated signal leads to depotListUpdated, which reconciles the rows, and the first show asks for
 * fresh data. With a query editor, choices and drops go out as filterTextChanged to the editor's
 * apply slot; without one, the owner hears depotValidated when the field is left and a text signal
 * on a drop.
 */
#include "desktop/widgets/uidepotcombobox.h"

#include <QCompleter>
#include <QStringListModel>

#include "desktop/core/util/path.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/stash.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/widgets/uispeclist.h"

namespace {

// The depot spec's name field, as the picker's filter names it.
const char kDepotField[] = "Depot";

}  // namespace

UIDepotComboBox::UIDepotComboBox(Obj::Stash* s, QWidget* parent) : UIClearableComboBox(parent) {
  setObjectName(QStringLiteral("DepotComboBox"));
  init(s);
}

UIDepotComboBox::UIDepotComboBox(Obj::Stash* s, const QueryEditor* editor, Shell::Workspace* workspace,
                                 QWidget* parent)
    : UIDepotComboBox(s, parent) {
  // Both are kept before the early return, because browseForSpec needs the workspace even without
  // an editor.
  queryEditor = editor;
  ws = workspace;
  if (!editor) return;
  // The editor's slot changes the editor, not the pointer we keep.
  auto* target = const_cast<QueryEditor*>(editor);
  connect(this, QOverload<const Query&>::of(&UIDepotComboBox::filterTextChanged), target,
          &QueryEditor::onApplyFilterRequested);
  connect(this, QOverload<>::of(&UIDepotComboBox::filterTextChanged), target, &QueryEditor::onApplyFilterRequested);
  connect(this, &QComboBox::textActivated, this, &UIDepotComboBox::onActivated);
  if (completer())
    connect(completer(), QOverload<const QString&>::of(&QCompleter::activated), this, &UIDepotComboBox::onActivated);
}

void UIDepotComboBox::init(Obj::Stash* s) {
  // The stash doubles as the mark of a finished init, so a null stash does nothing and leaves a
  // later call free to do the work.
  if (stash || !s) return;
  stash = s;
  disconnectActivated();
  editField()->init(false, false, UILineEdit::AcceptStreamDepot);
  listModel = useListModel();
  Ptr<Obj::FormList> list = stash->formListForType(Obj::DEPOT);
  depotList = Ptr<Obj::DepotFormList>(qobject_cast<Obj::DepotFormList*>(list.get()));
  refreshOnShow = true;
  if (depotList)
    connect(depotList.get(), QOverload<Obj::Object*>::of(&Obj::Object::updated), this,
            &UIDepotComboBox::depotListUpdated);
  connect(editField(), &UILineEdit::pathDropped, this, &UIDepotComboBox::handleDepotDropped);
}

QString UIDepotComboBox::filterText() const {
  const QString text = currentText();
  return text == browseString() ? QString() : text;
}

// Refuses the browse entry's own text, so that label is not taken for a depot name.
void UIDepotComboBox::setFilterText(const QString& text) {
  if (text != browseString()) setEditText(text);
}

bool UIDepotComboBox::isDepotValid(const QString& name) const { return depotList && depotList->inListCache(name); }

void UIDepotComboBox::browseForSpec() {
  if (!ws) return;
  showFormPicker(UISpecList::ObjFormToFormType(Obj::DEPOT), ws,
                 Query::ComparisonQuery(QLatin1String(kDepotField), Query::ComparisonTypeEqualTo,
                                        QVariant(QStringLiteral(""))));
}

void UIDepotComboBox::depotListUpdated(Obj::Object* obj) {
  auto* list = qobject_cast<Obj::DepotFormList*>(obj);
  if (!list) return;
  if (reconcileData(list->depotsOfType(Obj::DEPOT_TYPE_STREAM))) emit listUpdated();
  // Selects a sole row: with firstRecentIndex at 2, a count of 3 leaves one row and selects row 2,
  // while a count of 4 leaves two and the selection stays as it is.
  if (count() - firstRecentIndex() == 1) setCurrentIndex(firstRecentIndex());
  setMinimumHeight(fontMetrics().height() + 8);
}

void UIDepotComboBox::showEvent(QShowEvent* event) {
  if (refreshOnShow) {
    // Limits the freshness check to the first show after init.
    refreshOnShow = false;
    // A refresh that starts fills the combo through the list's signal.
    if (depotList && !depotList->validate(stash, kFreshMs, true)) depotListUpdated(depotList.get());
  }
  UIClearableComboBox::showEvent(event);
}

void UIDepotComboBox::onActivated(const QString& text) {
  if (text == browseString()) {
    // Takes the browse entry's text out of the field before the picker opens.
    setEditText(QString());
    browseForSpec();
    return;
  }
  emit filterTextChanged();
}

void UIDepotComboBox::focusOutEvent(QFocusEvent* event) {
  if (!queryEditor) emit depotValidated(isDepotValid(currentText()));
  UIClearableComboBox::focusOutEvent(event);
}

void UIDepotComboBox::handleDepotDropped(const QString&) {
  // The path argument is not used: the name comes from the dropped object, which the local pointer
  // holds while spec points to it. An object that is no file clears the text.
  Ptr<Obj::Object> dropped = editField()->object();
  auto* spec = dynamic_cast<Obj::FileSpec*>(dropped.get());
  const QString name = spec ? Core::Path::ToDepotName(spec->depotPath(stash)) : QString();
  setFilterText(name);
  if (queryEditor) {
    emit filterTextChanged(Query());
    return;
  }
  // Owners without an editor listen to the text form of the signal.
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  emit currentIndexChanged(name);
  QT_WARNING_POP
}
