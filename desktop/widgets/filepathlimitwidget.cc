/*
 * Lets a user narrow a file path to a span of revisions and hands that choice back as a limit
 * object, a server string or words. The checked radio button is the only record of which kind of
 * range applies: how() reads it, and limit(), limitString() and displayString() branch on its
 * answer. Choosing a limit in a combo clicks the matching button, so setLimit() steers the
 * selection by the order in which it fills the combos.
 */
#include "desktop/widgets/filepathlimitwidget.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <QSpacerItem>

#include "desktop/widgets/uicombooptions.h"

namespace {

// Every kind of limit: revision, change, workspace, date and label.
const unsigned kAllKinds = 31;

}  // namespace

FilePathLimitWidget::FilePathLimitWidget(Shell::Workspace* ws, QWidget* parent)
    : QWidget(parent), workspace(ws) {
  setObjectName(QStringLiteral("integLimit"));
  allRevRadio = new QRadioButton(tr("All r&evisions"), this);
  allRevRadio->setObjectName(QStringLiteral("allRevRadio"));
  startAtRadio = new QRadioButton(tr("Re&visions starting at:"), this);
  startAtRadio->setObjectName(QStringLiteral("startAtRadio"));
  upToRadio = new QRadioButton(tr("Revisions &up to:"), this);
  upToRadio->setObjectName(QStringLiteral("upToRadio"));
  cherryRadio = new QRadioButton(tr("Revisions fro&m/to:"), this);
  cherryRadio->setObjectName(QStringLiteral("cherryRadio"));
  group = new QButtonGroup(this);
  group->setObjectName(QStringLiteral("limit"));
  group->setExclusive(true);
  for (QRadioButton* b : {allRevRadio, startAtRadio, upToRadio, cherryRadio}) group->addButton(b);
  allRevRadio->setChecked(true);

  // The buttons must exist by now, as newCombo() ties each combo to one. Both cherry combos share
  // a button, since that range needs two limits. The shortcut letters r, o, w and s differ from
  // one another and from e, v, u and m on the radio buttons.
  startAtCombo = newCombo("startAtCombo", tr("B&rowse..."), startAtRadio);
  upToCombo = newCombo("upToCombo", tr("Br&owse..."), upToRadio);
  cherryStartCombo = newCombo("cherryStartCombo", tr("Bro&wse..."), cherryRadio);
  cherryEndCombo = newCombo("cherryEndCombo", tr("Brow&se..."), cherryRadio);

  QGridLayout* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  // Column 0 is a left margin. The buttons take rows 0, 1, 3 and 5 and span to the right edge; the
  // combos sit in column 2 of the rows below their button, the from/to pair in rows 6 and 7.
  grid->addItem(new QSpacerItem(13, 0), 0, 0);
  grid->addWidget(allRevRadio, 0, 1, 1, -1);
  grid->addWidget(startAtRadio, 1, 1, 1, -1);
  grid->addWidget(upToRadio, 3, 1, 1, -1);
  grid->addWidget(cherryRadio, 5, 1, 1, -1);
  grid->addItem(new QSpacerItem(10, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 2, 1);
  grid->addWidget(startAtCombo->defaultLayedOutWidget(), 2, 2);
  grid->addWidget(upToCombo->defaultLayedOutWidget(), 4, 2);
  grid->addWidget(cherryStartCombo->defaultLayedOutWidget(), 6, 2);
  grid->addWidget(cherryEndCombo->defaultLayedOutWidget(), 7, 2);
  grid->addWidget(new QWidget(this), 0, 3);
}

// The connection is made last, so nothing the combo emits during its setup can click the button
// and move the selection away from All revisions.
UIComboOptions* FilePathLimitWidget::newCombo(const char* name, const QString& browseLabel, QRadioButton* button) {
  UIComboOptions* combo = new UIComboOptions(workspace, this);
  combo->setObjectName(QLatin1String(name));
  // The label must be there before set() builds the pages with buttons.
  combo->setBrowseLabel(browseLabel);
  combo->set(kAllKinds, true);
  combo->setMode(UIComboOptions::ChangeIndex);
  combo->enableInputValidation(false);
  // Editing a limit chooses its row.
  connect(combo, &UIComboOptions::activated, button, &QRadioButton::click);
  return combo;
}

void FilePathLimitWidget::setLimit(const Op::FileSpecLimit& first, const Op::FileSpecLimit& second) {
  if (first.isNull() && second.isNull()) {
    allRevRadio->click();
    return;
  }
  // Each combo clicks its own button as it shows a limit, so the one set
  // last decides the selection.
  if (second.isNull()) {
    // Every combo gets the lone limit, so each row offers it if the user switches; upToCombo comes
    // last and leaves its row selected.
    cherryStartCombo->setLimit(first);
    cherryEndCombo->setLimit(first);
    startAtCombo->setLimit(first);
    upToCombo->setLimit(first);
    return;
  }
  // With first at change 20 and second at change 10, startAtCombo gets 10, upToCombo 20 and the
  // cherry pair 10 and 20. The cherry combos must stay last for their row to end up selected.
  startAtCombo->setLimit(second);
  upToCombo->setLimit(first);
  cherryStartCombo->setLimit(second);
  cherryEndCombo->setLimit(first);
}

Op::FileSpecLimit FilePathLimitWidget::limit() const {
  Op::FileSpecLimit out;
  switch (how()) {
    case StartingAt:
      out = startAtCombo->limit();
      out.addRange(Op::FileSpecLimit::Head, 0);
      break;
    case UpTo:
      out = upToCombo->limit();
      break;
    case FromTo: {
      out = cherryStartCombo->limit();
      const Op::FileSpecLimit end = cherryEndCombo->limit();
      // An end without text is left out and the start stands alone, while limitString() answers
      // null in that state.
      if (!end.toString().isEmpty()) out.addRange(end, 0);
      break;
    }
    default:
      break;
  }
  return out;
}

int FilePathLimitWidget::how() const {
  if (startAtRadio->isChecked()) return StartingAt;
  if (upToRadio->isChecked()) return UpTo;
  if (cherryRadio->isChecked()) return FromTo;
  return AllRevisions;
}

QString FilePathLimitWidget::limitString() const {
  switch (how()) {
    case StartingAt:
      // The two-argument arg() fills both places in one pass, so a "%2" inside the start limit
      // would not be taken for a place marker.
      return tr("%1,%2").arg(startAtCombo->limit().toString(), Op::FileSpecLimit::Head.toString());
    case UpTo:
      return upToCombo->limit().toString();
    case FromTo: {
      const QString start = cherryStartCombo->limit().toString();
      const QString end = cherryEndCombo->limit().toString();
      if (start.isEmpty() || end.isEmpty()) return QString();
      return start + QLatin1Char(',') + end;
    }
    default:
      return QString();
  }
}

QString FilePathLimitWidget::limitDisplayString(UIComboOptions* combo) const {
  const Op::FileSpecLimit l = combo->limit();
  // The combo's mode picks the wording. A revision shows its whole string, the other kinds
  // limit(0): a change limit of 12 reads "change number 12".
  switch (combo->mode()) {
    case UIComboOptions::RevisionIndex:
      return tr("revision %1").arg(l.toString());
    case UIComboOptions::ChangeIndex:
      return tr("change number %1").arg(l.limit(0));
    case UIComboOptions::ClientIndex:
      return tr("workspace %1's have revision").arg(l.limit(0));
    case UIComboOptions::DateIndex:
      return tr(" or on %1").arg(l.limit(0));
    case UIComboOptions::LabelIndex:
      return tr("label %1").arg(l.limit(0));
    default:
      return QString();
  }
}

QString FilePathLimitWidget::displayString() {
  switch (how()) {
    case StartingAt:
      return limitDisplayString(startAtCombo);
    case UpTo:
      return limitDisplayString(upToCombo);
    case FromTo:
      return tr("%1 and %2").arg(limitDisplayString(cherryStartCombo), limitDisplayString(cherryEndCombo));
    default:
      return QString();
  }
}

// The four accessors below rest on exclusive buttons: only the two sharing cherryRadio can have
// words together, and with All revisions selected all four are null.
QString FilePathLimitWidget::displayWhenChecked(const QRadioButton* button, UIComboOptions* combo) const {
  return button->isChecked() ? limitDisplayString(combo) : QString();
}

QString FilePathLimitWidget::startAt() const { return displayWhenChecked(startAtRadio, startAtCombo); }
QString FilePathLimitWidget::upto() const { return displayWhenChecked(upToRadio, upToCombo); }
QString FilePathLimitWidget::betweenBegin() const { return displayWhenChecked(cherryRadio, cherryStartCombo); }
QString FilePathLimitWidget::betweenEnd() const { return displayWhenChecked(cherryRadio, cherryEndCombo); }
