#include "desktop/gui/languagewidget.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"

namespace {

const char kLanguageKey[] = "ApplicationSettings.xml:Connection/ApplicationLanguage";

// A code becomes part of a file name, so only a language and an optional
// country are taken.
bool IsLanguageCode(const QString& code) {
  static const QRegularExpression pattern(QStringLiteral("\\A[a-z]{2,3}(_[A-Z]{2})?\\z"));
  return pattern.match(code).hasMatch();
}

QString LanguageName(const QString& code) { return QLocale::languageToString(QLocale(code).language()); }

const QString& English() {
  static const QString english = QStringLiteral("English");
  return english;
}

}  // namespace

LanguageWidget::LanguageWidget(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QLabel* label = new QLabel(tr("Language &used for application menus, labels and dialogs (requires restart):"), this);
  layout->addWidget(label);
  languages = new QComboBox(this);
  languages->setObjectName(QStringLiteral("LanguageComboBox"));
  label->setBuddy(languages);
  layout->addWidget(languages);
  fill();
}

QStringList LanguageWidget::TranslationFolders() {
  QStringList folders{QLibraryInfo::location(QLibraryInfo::TranslationsPath)};
  const QString own = Platform::GetResourcePath(QStringLiteral("translations"));
  if (!own.isEmpty()) folders.append(own);
  return folders;
}

void LanguageWidget::fill() {
  const QStringList filter{Platform::ApplicationName().toLower() + QStringLiteral("_*.qm")};
  QSet<QString> listed;
  for (const QString& folder : TranslationFolders()) {
    for (const QString& file : QDir(folder).entryList(filter, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
      const int underscore = file.lastIndexOf(QLatin1Char('_'));
      const QString code = file.mid(underscore + 1, file.lastIndexOf(QLatin1Char('.')) - underscore - 1);
      // The program's folder adds only what Qt's does not have.
      if (!IsLanguageCode(code) || listed.contains(code)) continue;
      listed.insert(code);
      languages->addItem(LanguageName(code), code);
    }
  }
  if (languages->findText(English(), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) languages->addItem(English());
}

QString LanguageWidget::currentLanguage() const { return languages->currentData().toString(); }

void LanguageWidget::setCurrentLanguage(const QString& code) {
  int index = languages->findText(LanguageName(code), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) index = languages->findText(English(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  languages->setCurrentIndex(index);
}

QString LanguageWidget::LanguagePref() {
  const QString fallback = QLocale().name().left(2);
  const QString stored = Prefs::Variant(Prefs::FQ(kLanguageKey), QVariant(fallback)).toString();
  return IsLanguageCode(stored) ? stored : fallback;
}

void LanguageWidget::SetLanguagePref(const QString& code) { Prefs::SetVariant(Prefs::FQ(kLanguageKey), code); }
