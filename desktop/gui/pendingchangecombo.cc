/*
 * Fills the combo from the store's filtered pending-change list and turns the chosen item back
 * into a change name. init narrows the list to the user and client, connects to its updated signal
 * and asks it to validate; the first update then builds the items and disconnects. Creating a
 * change runs through an agent: newChange keeps the name and newChangeDone emits it, so the name
 * has to arrive before done.
 */
#include "desktop/gui/pendingchangecombo.h"

#include <QIcon>

#include "desktop/agents/pendingchangeagent.h"
#include "desktop/core/util/query.h"
#include "desktop/core/util/queryexpression.h"
#include "desktop/obj/form.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/pendingchangefilterlist.h"
#include "desktop/obj/stash.h"
#include "desktop/op/clientrootsniffer.h"
#include "desktop/shell/workspace.h"

namespace Gui {

namespace {

const int kDescriptionLength = 50;

// The change an item's text names: its text up to the first blank.
QString NameOf(const QString& text) {
  // Text without a blank, or starting with one, comes back whole; "12  Fix crash" gives "12".
  const int blank = text.indexOf(QLatin1Char(' '));
  return blank >= 1 ? text.left(blank) : text;
}

}  // namespace

PendingChangeCombo::PendingChangeCombo(QWidget* parent) : QComboBox(parent) {
  setObjectName(QStringLiteral("PendingChangeCombo"));
}

PendingChangeCombo::~PendingChangeCombo() = default;

void PendingChangeCombo::init(Workspace* ws, bool newPreferred, const QString& leftOut) {
  workspace = ws;
  preferNew = newPreferred;
  leaveOut = leftOut;
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  if (!stash) return;
  Ptr<Obj::FormList> forms = stash->filterFormListForType(Obj::PENDING_CHANGE);
  list = Ptr<Obj::PendingChangeFilterFormList>(qobject_cast<Obj::PendingChangeFilterFormList*>(forms.get()));
  // Also null when the store's list is of another type; the combo then stays empty and
  // changesUpdated is not emitted.
  if (!list) return;

  // The current user's changes in the current workspace.
  Query query = list->filter()->query();
  query.setSubQueryForPropertyName(QStringLiteral("User"), Query::ComparisonTypeEqualTo,
                                   QueryExpression(QueryExpression::TypeVariableName, QStringLiteral("QXUSER"), true));
  query.setSubQueryForPropertyName(Op::CLIENT, Query::ComparisonTypeEqualTo,
                                   QueryExpression(QueryExpression::TypeVariableName, QStringLiteral("QXCLIENT"), true));
  // The conditions were added to a local query, so the filter gets them with this call, ahead of
  // validate.
  list->filter()->setQuery(query);

  // Connected before validate, so that an update reported during that call is not missed.
  connect(list.get(), QOverload<>::of(&Obj::Object::updated), this, &PendingChangeCombo::handlePendingChangeListUpdated);
  list->validate(stash, 0, true);
}

void PendingChangeCombo::handlePendingChangeListUpdated() {
  if (!list) return;
  const QVector<Ptr<Obj::PendingChange>> changes = list->currentPendingChangeList();
  // Filled once: later reports of the list leave the items alone.
  disconnect(list.get(), QOverload<>::of(&Obj::Object::updated), this, &PendingChangeCombo::handlePendingChangeListUpdated);

  // Read before clear(), which empties the current text.
  const QString earlier = NameOf(currentText());
  clear();
  addItem(QIcon(), Obj::Form::TranslatedNewFormName());
  for (const Ptr<Obj::PendingChange>& change : changes) {
    if (!change) continue;
    const QString name = change->name();
    if (name == leaveOut) continue;
    if (name == Obj::PendingChange::DefaultName()) {
      addItem(QIcon(), name);
      continue;
    }
    // The blanks after the name are what NameOf cuts at. simplified() folds line breaks and runs
    // of blanks before the cut to 50 characters, which keeps the item on one line.
    addItem(QIcon(), name + QStringLiteral("  ") + change->description().simplified().left(kDescriptionLength),
            QVariant(name));
  }

  // An exact match of the earlier change: a substring would take change
  // 123 for change 12.
  int current = -1;
  if (!earlier.isEmpty()) {
    for (int i = 0; i < count() && current < 0; ++i)
      if (NameOf(itemText(i)) == earlier) current = i;
  }
  // The choice falls from the earlier change to the new-change item, if preferred, and then to the
  // default change. If that one was left out, findText gives -1 and nothing is selected.
  if (current < 0 && preferNew) current = findText(Obj::Form::TranslatedNewFormName(), Qt::MatchCaseSensitive);
  if (current < 0) current = findText(Obj::PendingChange::DefaultName(), Qt::MatchCaseSensitive);
  setCurrentIndex(current);
  if (count() > 0) emit changesUpdated();
}

// The translated names are compared as whole texts first, because a translation may contain a
// blank at which NameOf would cut it. With nothing selected the result is empty.
QString PendingChangeCombo::selectedPendingChange() const {
  const QString text = currentText();
  if (text == Obj::Form::TranslatedNewFormName()) return Obj::Form::NewFormName();
  if (text == Obj::PendingChange::TranslatedDefaultName()) return Obj::PendingChange::DefaultName();
  return NameOf(text);
}

void PendingChangeCombo::createNewChange(const QString& description) {
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  if (!stash) {
    // This answer is emitted before createNewChange returns, so a caller has to be connected to
    // newChangeReady beforehand.
    emit newChangeReady(QString());
    return;
  }
  auto* agent = new Obj::PendingChangeAgent(stash, nullptr);
  if (!description.isEmpty()) agent->setDescription(description);
  connect(agent, &Obj::PendingChangeAgent::newChange, this, &PendingChangeCombo::newChange);
  connect(agent, &Obj::AgentSingleShot::done, this, [this](bool success, const Obj::Agent&) { newChangeDone(success); });
  agent->save();
}

void PendingChangeCombo::newChange(Obj::Form* change) { newChangeName = change ? change->name() : QString(); }

void PendingChangeCombo::newChangeDone(bool) { emit newChangeReady(newChangeName); }

}  // namespace Gui
