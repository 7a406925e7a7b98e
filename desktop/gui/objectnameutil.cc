/*
 * Works out an identifier for a widget and checks whether the widgets of a window can be told
 * apart by it. CalcID decides for one object, CalcChildIDList applies it to the children, and
 * MarkDuplicates compares those siblings with each other. The recursive check and the recursive
 * dump both walk the tree on that basis, level by level, so equal identifiers under different
 * parents do not clash. ApplyStandardButtonNames stands before all this: it sets object names,
 * which CalcID prefers to anything else.
 */
#include "desktop/gui/objectnameutil.h"

#include <QAbstractButton>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSplitter>
#include <QTabBar>
#include <QToolButton>
#include <QVariant>

namespace ObjectNameUtil {

// Stripping here, in the one constructor that takes a text, means later comparisons ignore
// mnemonics: "&Save" and "Sa&ve" both become "Save" and count as duplicates.
IDTuple::IDTuple(How how, const QString& text, const QObject* object)
    : how(how), text(AmperStrip(text)), object(object) {}

namespace {

// Null for a value without a name, NoButton among them, which tells the caller to fall back on the
// role.
const char* StandardButtonName(QDialogButtonBox::StandardButton button) {
  switch (button) {
    case QDialogButtonBox::Ok: return "ok";
    case QDialogButtonBox::Save: return "save";
    case QDialogButtonBox::SaveAll: return "saveAll";
    case QDialogButtonBox::Open: return "open";
    case QDialogButtonBox::Yes: return "yes";
    case QDialogButtonBox::YesToAll: return "yesToAll";
    case QDialogButtonBox::No: return "no";
    case QDialogButtonBox::NoToAll: return "noToAll";
    case QDialogButtonBox::Abort: return "abort";
    case QDialogButtonBox::Retry: return "retry";
    case QDialogButtonBox::Ignore: return "ignore";
    case QDialogButtonBox::Close: return "close";
    case QDialogButtonBox::Cancel: return "cancel";
    case QDialogButtonBox::Discard: return "discard";
    case QDialogButtonBox::Help: return "help";
    case QDialogButtonBox::Apply: return "apply";
    case QDialogButtonBox::Reset: return "reset";
    case QDialogButtonBox::RestoreDefaults: return "restoreDefaults";
    default: return nullptr;
  }
}

const char* RoleName(QDialogButtonBox::ButtonRole role) {
  switch (role) {
    case QDialogButtonBox::AcceptRole: return "accept";
    case QDialogButtonBox::RejectRole: return "reject";
    case QDialogButtonBox::DestructiveRole: return "destructive";
    case QDialogButtonBox::ActionRole: return "action";
    case QDialogButtonBox::HelpRole: return "help";
    case QDialogButtonBox::YesRole: return "yes";
    case QDialogButtonBox::NoRole: return "no";
    case QDialogButtonBox::ResetRole: return "reset";
    case QDialogButtonBox::ApplyRole: return "apply";
    default: return nullptr;
  }
}

// Compares the exact class name, so a subclass does not match. The list must end with a null
// pointer, which stops the loop.
bool ClassNameIs(const QObject* object, const char* const* names) {
  const char* own = object->metaObject()->className();
  for (; *names; ++names)
    if (qstrcmp(own, *names) == 0) return true;
  return false;
}

// Tuples of the children, duplicates marked: the unit of every check.
QList<IDTuple> MarkedChildIDs(const QObject* object) {
  QList<IDTuple> ids = CalcChildIDList(object);
  MarkDuplicates(ids);
  return ids;
}

}  // namespace

void ApplyStandardButtonNames(QDialogButtonBox* box) {
  if (!box) return;
  for (QAbstractButton* button : box->buttons()) {
    // A name that is already set wins, so names given by hand survive and a second call changes
    // nothing.
    if (!button->objectName().isEmpty()) continue;
    const char* name = StandardButtonName(box->standardButton(button));
    // A button added with its own text has no standard button; one added under ActionRole is named
    // "action".
    if (!name) name = RoleName(box->buttonRole(button));
    if (name) button->setObjectName(QLatin1String(name));
  }
}

IDTuple CalcID(const QObject* object) {
  // The Unknown tuple has an empty text, which lets the buddy lookup below pass a null label
  // straight in.
  if (!object) return IDTuple();
  // Layouts, actions and other non-widgets are also children, but need no identifier.
  if (!object->isWidgetType()) return IDTuple(How::Exempt, QString(), object);
  const QWidget* widget = static_cast<const QWidget*>(object);
  // Comes before the exemptions, so a named menu is reported as Name, not ExemptTree. The tree
  // walks therefore ask IsExemptClassWholeTree separately.
  if (!widget->objectName().isEmpty()) return IDTuple(How::Name, widget->objectName(), widget);
  // Must precede the next test: QComboBoxPrivateContainer is on both lists, and only this answer
  // keeps its children out.
  if (IsExemptClassWholeTree(widget)) return IDTuple(How::ExemptTree, QString(), widget);
  if (IsExemptClass(widget)) return IDTuple(How::Exempt, QString(), widget);

  // The label's identifier is its object name if it has one, else its text.
  const QString buddyText = CalcID(FindBuddy(widget)).text;
  // For a line edit holding "Bob" beside a label "&Name:", the result is Buddy with "Name:".
  if (!buddyText.isEmpty() && PreferBuddyToOwnText(widget)) return IDTuple(How::Buddy, buddyText, widget);
  const QString own = Text(widget);
  if (!own.isEmpty()) return IDTuple(How::Text, own, widget);
  if (!buddyText.isEmpty()) return IDTuple(How::Buddy, buddyText, widget);
  return IDTuple(How::Missing, QString(), widget);
}

QList<IDTuple> CalcChildIDList(const QObject* object) {
  QList<IDTuple> ids;
  if (!object) return ids;
  for (const QObject* child : object->children()) ids.append(CalcID(child));
  return ids;
}

void MarkDuplicates(QList<IDTuple>& tuples) {
  for (int i = 0; i < tuples.size(); ++i) {
    // Empty texts belong to exempt or missing widgets and never clash. A marked tuple can be
    // skipped because the pass that marked it also marked all its equals: for ok, ok, ok the first
    // pass does everything.
    if (tuples[i].text.isEmpty() || tuples[i].duplicate) continue;
    for (int j = i + 1; j < tuples.size(); ++j) {
      if (tuples[j].text != tuples[i].text) continue;
      tuples[i].duplicate = true;
      tuples[j].duplicate = true;
    }
  }
}

QString ToString(const IDTuple& tuple) {
  if (!tuple.object) return QStringLiteral("null");
  // Negative widths pad on the right, giving aligned columns. The free text goes in last, so a
  // "%1" inside it is not taken for a placeholder.
  return QStringLiteral("%1 %2 %3 %4")
      .arg(QString::fromLatin1(tuple.object->metaObject()->className()), -20)
      .arg(tuple.duplicate ? QStringLiteral("DUP") : QString(), -3)
      .arg(HowToString(tuple.how), -10)
      .arg(tuple.text);
}

QString HowToString(How how) {
  switch (how) {
    case How::Unknown: return QStringLiteral("unknown");
    case How::Missing: return QStringLiteral("MISSING");
    case How::Name: return QStringLiteral("name");
    case How::Exempt: return QStringLiteral("exempt");
    case How::ExemptTree: return QStringLiteral("exemptTree");
    case How::Buddy: return QStringLiteral("buddy");
    case How::Text: return QStringLiteral("text");
  }
  return QStringLiteral("?");
}

QString IndentString(int depth) { return QString(2 * qMax(depth, 0), QLatin1Char(' ')); }

// Removes doubled ampersands too: "Save && Close" keeps two spaces and no "&".
QString AmperStrip(const QString& text) {
  if (!text.contains(QLatin1Char('&'))) return text;
  QString stripped = text;
  return stripped.remove(QLatin1Char('&'));
}

QString Text(const QObject* object) {
  if (!object) return QString();
  QVariant value = object->property("text");
  // Reached only when there is no "text" property at all, as with a group box; an existing but
  // empty text does not fall through.
  if (!value.isValid()) value = object->property("title");
  return value.isValid() ? value.toString() : QString();
}

QWidget* FindBuddy(const QWidget* widget) {
  if (!widget || !widget->parent()) return nullptr;
  for (QObject* sibling : widget->parent()->children()) {
    QLabel* label = qobject_cast<QLabel*>(sibling);
    if (label && label->buddy() == widget) return label;
  }
  return nullptr;
}

// A line edit's own text is what the user typed, so it changes and identifies the widget poorly.
bool PreferBuddyToOwnText(const QWidget* widget) { return qobject_cast<const QLineEdit*>(widget); }

bool IsTopLevel(const QWidget* widget) {
  return qobject_cast<const QMainWindow*>(widget) || qobject_cast<const QDialog*>(widget);
}

bool IsExemptClassWholeTree(const QObject* object) {
  if (!object) return false;
  static const char* const names[] = {"QComboBoxPrivateContainer", nullptr};
  return qobject_cast<const QMenu*>(object) || qobject_cast<const QMenuBar*>(object) ||
         qobject_cast<const QProgressDialog*>(object) || qobject_cast<const QTabBar*>(object) ||
         ClassNameIs(object, names);
}

bool IsExemptClass(const QObject* object) {
  if (!object) return false;
  // "QWidget" is matched by name because a cast would accept every widget. Only plain containers
  // are exempt, and their children are still checked.
  static const char* const names[] = {"QWidget", "QComboBoxPrivateContainer", "QComboBoxPrivateScroller",
                                      "QToolBarSeparator", "Shell::PreferenceHeaderView", nullptr};
  return qobject_cast<const QDialogButtonBox*>(object) || qobject_cast<const QHeaderView*>(object) ||
         qobject_cast<const QScrollBar*>(object) || qobject_cast<const QSizeGrip*>(object) ||
         qobject_cast<const QSplitter*>(object) || qobject_cast<const QToolButton*>(object) ||
         ClassNameIs(object, names);
}

bool Identifiable(const IDTuple& tuple) {
  switch (tuple.how) {
    case How::Name:
    case How::Exempt:
    case How::ExemptTree:
    case How::Buddy:
    case How::Text:
      return !tuple.duplicate;
    default:
      return false;
  }
}

bool HierarchyHasIdentifiableNames(const QWidget* widget) {
  if (!widget) return true;
  const IDTuple own = CalcID(widget);
  if (!Identifiable(own)) return false;
  // The widget's own duplicates are not looked for, since its siblings are not visited.
  if (own.how == How::ExemptTree || IsExemptClassWholeTree(widget)) return true;
  return RHierarchyHasIdentifiableNames(widget);
}

bool RHierarchyHasIdentifiableNames(const QObject* object) {
  if (!object) return true;
  const QList<IDTuple> ids = MarkedChildIDs(object);
  // Runs parallel to ids, which has one tuple per child in the same order, so one index serves
  // both.
  const QObjectList& children = object->children();
  for (int i = 0; i < ids.size(); ++i) {
    if (!Identifiable(ids[i])) return false;
    if (ids[i].how != How::ExemptTree && !IsExemptClassWholeTree(children[i]) &&
        !RHierarchyHasIdentifiableNames(children[i]))
      return false;
  }
  return true;
}

void DumpHierarchy(const QObject* object) {
  qDebug().noquote() << "---- hierarchy contains widgets with MISSING or DUPlicate names ----";
  qDebug() << ToString(CalcID(object));
  RDumpHierarchy(object, 1);
}

void RDumpHierarchy(const QObject* object, int depth) {
  // Ends the descent at exempt trees; the caller has already printed the object's own line.
  if (!object || IsExemptClassWholeTree(object)) return;
  const QList<IDTuple> ids = MarkedChildIDs(object);
  const QObjectList& children = object->children();
  for (int i = 0; i < ids.size(); ++i) {
    {
      // Written when it goes, before the child's own lines.
      QDebug line = qDebug().nospace();
      line.noquote() << IndentString(depth);
      line.quote() << ToString(ids[i]);
    }
    RDumpHierarchy(children[i], depth + 1);
  }
}

}  // namespace ObjectNameUtil
