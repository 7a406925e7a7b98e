// The entry for one spec name: binds a field, an optional browse button
// and an optional caption that belong to the caller's form. The user types
// a name or picks one in the spec picker; the entry checks the name
// (optionally against the server's list) and announces the spec. Not a
// widget: a QObject child of the parent widget that deletes none of the
// widgets it binds. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UILISTENTRY_H
#define QX_DESKTOP_WIDGETS_UILISTENTRY_H

#include <QObject>
#include <QString>

#include "desktop/core/util/query.h"
#include "desktop/obj/objecttype.h"

class QLabel;
class QPushButton;
class QWidget;
class UILineEdit;

namespace Obj {
class Form;
}
namespace Shell {
class Workspace;
}

class UIListEntry : public QObject {
  Q_OBJECT
 public:
  UIListEntry(UILineEdit* lineEdit, QPushButton* browseButton, QWidget* parent, QLabel* label, const char* name,
              bool titleLabel);

  void init(Shell::Workspace* workspace, Obj::ObjectType type, const Query& query, bool checkInList,
            unsigned long acceptMask);

  // The field's text, simplified.
  QString currentText() const;
  void setCurrentText(const QString& text);
  void setEnabled(bool enabled);
  void enableInputValidation(bool on) { inputValidation = on; }
  bool inputValidationEnabled() const { return inputValidation; }
  // What Return in the field does.
  void validate();

  UILineEdit* field() const { return lineEdit; }
  Obj::ObjectType type() const { return objectType; }

 signals:
  // Null for an empty field or a refused name.
  void entrySelected(Obj::Form* form);

 private slots:
  void showList();
  void handleSelectedItem(Obj::Form** forms, int count);
  void handleReturnPressed();
  void isInlistCallback(bool found);

 private:
  QLabel* label;
  UILineEdit* lineEdit;
  QPushButton* browseButton;
  Shell::Workspace* workspace = nullptr;
  Obj::ObjectType objectType = Obj::UNKNOWN;
  bool titleLabel;
  Query query;
  bool checkInList = false;
  bool inputValidation = true;
};

#endif
