// The prompt for a user name and password when a proxy asks for them, with
// the proxy's host, port and realm shown as plain text. Fills in nothing
// beforehand and keeps nothing afterwards. GUI thread only.

#ifndef QX_DESKTOP_APPLETS_PROXYPROMPT_H
#define QX_DESKTOP_APPLETS_PROXYPROMPT_H

#include <QDialog>
#include <QString>

class QAuthenticator;
class QLineEdit;
class QNetworkProxy;

class QXProxyPromptDialog : public QDialog {
  Q_OBJECT
 public:
  QXProxyPromptDialog(const QNetworkProxy& proxy, const QAuthenticator* authenticator, QWidget* parent);

  QString user() const;
  QString password() const;

 private slots:
  void onOk();
  void onCancel();

 private:
  QLineEdit* userEdit;
  QLineEdit* passwordEdit;
};

#endif
