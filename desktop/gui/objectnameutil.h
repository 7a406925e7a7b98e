// How the widgets of a window can be told apart: by object name, or else by
// their own text or the text of the label whose buddy they are. Dialogs call
// ApplyStandardButtonNames once their buttons are added, so every button
// has a fixed, language-independent name; the checks and the dump diagnose
// windows whose widgets lack usable identifiers. Stateless functions on the
// GUI thread; tuples point at objects they do not own.

#ifndef QX_DESKTOP_GUI_OBJECTNAMEUTIL_H
#define QX_DESKTOP_GUI_OBJECTNAMEUTIL_H

#include <QList>
#include <QString>

class QDialogButtonBox;
class QObject;
class QWidget;

namespace ObjectNameUtil {

// Scoped, since Text is also the name of a function here.
enum class How { Unknown, Missing, Name, Exempt, ExemptTree, Buddy, Text };

struct IDTuple {
  IDTuple() = default;
  // Every "&" of text is dropped.
  IDTuple(How how, const QString& text, const QObject* object);

  How how = How::Unknown;
  QString text;
  const QObject* object = nullptr;
  bool duplicate = false;
};

// Names the box's unnamed buttons after their standard button or role.
void ApplyStandardButtonNames(QDialogButtonBox* box);

IDTuple CalcID(const QObject* object);
QList<IDTuple> CalcChildIDList(const QObject* object);
// Marks the tuples whose non-empty texts are equal.
void MarkDuplicates(QList<IDTuple>& tuples);

QString ToString(const IDTuple& tuple);
QString HowToString(How how);
QString IndentString(int depth);
QString AmperStrip(const QString& text);

// The "text" property, else "title", as a string; empty when neither exists.
QString Text(const QObject* object);
// The first label among the parent's children whose buddy is widget.
QWidget* FindBuddy(const QWidget* widget);
bool PreferBuddyToOwnText(const QWidget* widget);
bool IsTopLevel(const QWidget* widget);
bool IsExemptClass(const QObject* object);
bool IsExemptClassWholeTree(const QObject* object);

bool Identifiable(const IDTuple& tuple);
bool HierarchyHasIdentifiableNames(const QWidget* widget);
bool RHierarchyHasIdentifiableNames(const QObject* object);

// Writes the tree with its identifiers to the debug output.
void DumpHierarchy(const QObject* object);
void RDumpHierarchy(const QObject* object, int depth);

}  // namespace ObjectNameUtil

#endif
