// QXVC_Help: the companion program's help catalogue, "key:description"
// items joined by ",", each description translated when the object is made.
// Made per help request on the GUI thread and dropped after it. The text is
// not escaped: a translation holding "," or ":" goes in as it is.

#ifndef QX_DESKTOP_SERVICES_HELP_QXVC_HELP_H
#define QX_DESKTOP_SERVICES_HELP_QXVC_HELP_H

#include <QObject>
#include <QString>

class QXVC_Help : public QObject {
  Q_OBJECT

 public:
  explicit QXVC_Help(QObject* parent = nullptr);
  ~QXVC_Help() override;

  QString translatedString() const { return text; }

 private:
  void populateHelpCommand();

  QString text;
};

#endif
