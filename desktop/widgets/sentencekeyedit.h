// One position of a query row's sentence: the choice among the sentence
// keys the delegate allows there. An entry is (key, display text); several
// entries show as a combo box (a "---" text as a separator), exactly one as
// a plain label. The current key is the widget's user property. Owned by
// its parent; GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_SENTENCEKEYEDIT_H
#define QX_DESKTOP_WIDGETS_SENTENCEKEYEDIT_H

#include <QList>
#include <QPair>
#include <QWidget>

class QComboBox;
class QLabel;
class QStackedLayout;

class SentenceKeyEdit : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString currentKey READ currentKey WRITE setCurrentKey NOTIFY currentKeyChanged USER true)
 public:
  typedef QPair<QString, QString> Entry;  // key, display text

  explicit SentenceKeyEdit(QWidget* parent = nullptr);
  SentenceKeyEdit(const Entry& entry, QWidget* parent = nullptr);
  SentenceKeyEdit(const QList<Entry>& entries, QWidget* parent = nullptr);

  QList<Entry> entries() const;
  QStringList sentenceKeys() const;
  // "---" for a separator or a missing item.
  QString keyAtIndex(int index) const;
  QString currentKey() const;
  QString displayableStringForKey(const QString& key) const;
  QString currentDisplayableString() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  QComboBox* comboBox() const { return combo; }
  QLabel* label() const { return fixed; }

 public slots:
  void setEntries(const QList<SentenceKeyEdit::Entry>& entries);
  void setCurrentKey(const QString& key);

 signals:
  void currentKeyChanged(const QString& key);

 private slots:
  void onComboBoxChanged(int index);

 private:
  void connectCombo();
  int indexOfKey(const QString& key) const;
  QWidget* shownPage() const;

  QStackedLayout* pages;
  QComboBox* combo;
  QLabel* fixed;
  QMetaObject::Connection comboConnection;
};

#endif
