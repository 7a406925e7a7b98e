// The chooser of the interface language, filled from the installed
// translation files (Qt's translations folder, then the program's own), and
// the owner of the setting that keeps the choice; the program reads it at
// start-up through LanguagePref, and a new choice takes effect at the next
// start. Owned by its parent; GUI thread only.

#ifndef QX_DESKTOP_GUI_LANGUAGEWIDGET_H
#define QX_DESKTOP_GUI_LANGUAGEWIDGET_H

#include <QStringList>
#include <QWidget>

class QComboBox;

class LanguageWidget : public QWidget {
  Q_OBJECT
 public:
  explicit LanguageWidget(QWidget* parent = nullptr);

  // Empty for the "English" item that no translation file provides.
  QString currentLanguage() const;
  // Selects the code's language, else "English".
  void setCurrentLanguage(const QString& code);
  QComboBox* combo() const { return languages; }

  // The stored code, or the first two letters of the locale's name. A stored
  // code that could not name a translation file ("de", "pt_BR") reads as
  // the default and stays stored.
  static QString LanguagePref();
  static void SetLanguagePref(const QString& code);
  // Where translation files are looked for, in order.
  static QStringList TranslationFolders();

 private:
  void fill();

  QComboBox* languages;
};

#endif
