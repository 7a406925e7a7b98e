#include "desktop/widgets/sentencekeyedit.h"

#include <QComboBox>
#include <QLabel>
#include <QStackedLayout>

#include "desktop/widgets/queryeditordelegate.h"

namespace {

const int kComboPage = 0;
const int kLabelPage = 1;

}  // namespace

SentenceKeyEdit::SentenceKeyEdit(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_PaintUnclipped);
  pages = new QStackedLayout(this);
  pages->setContentsMargins(0, 0, 0, 0);
  combo = new QComboBox(this);
  fixed = new QLabel(this);
  fixed->setAttribute(Qt::WA_MacSmallSize);
  pages->addWidget(combo);
  pages->addWidget(fixed);
  pages->setCurrentIndex(kComboPage);
  connectCombo();
}

SentenceKeyEdit::SentenceKeyEdit(const Entry& entry, QWidget* parent) : SentenceKeyEdit(parent) {
  setEntries({entry});
}

SentenceKeyEdit::SentenceKeyEdit(const QList<Entry>& entries, QWidget* parent) : SentenceKeyEdit(parent) {
  setEntries(entries);
}

void SentenceKeyEdit::connectCombo() {
  comboConnection = connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                            &SentenceKeyEdit::onComboBoxChanged);
}

void SentenceKeyEdit::setEntries(const QList<Entry>& entries) {
  const QString remembered = currentKey();
  // Rebuilding signals nothing; a change of the key is told once at the end.
  disconnect(comboConnection);
  combo->clear();
  for (const Entry& entry : entries) {
    if (entry.second == QueryEditorDelegate::SeparatorSentenceKey())
      combo->insertSeparator(combo->count());
    else
      combo->addItem(entry.second, entry.first);
  }
  if (!entries.isEmpty()) fixed->setText(entries.first().second);
  pages->setCurrentIndex(entries.size() == 1 ? kLabelPage : kComboPage);
  const int index = indexOfKey(remembered);
  combo->setCurrentIndex(index >= 0 ? index : 0);
  connectCombo();
  if (currentKey() != remembered) emit currentKeyChanged(currentKey());
  pages->update();
  updateGeometry();
}

QList<SentenceKeyEdit::Entry> SentenceKeyEdit::entries() const {
  QList<Entry> list;
  for (const QString& key : sentenceKeys()) list.append(Entry(key, displayableStringForKey(key)));
  return list;
}

QStringList SentenceKeyEdit::sentenceKeys() const {
  QStringList keys;
  for (int i = 0; i < combo->count(); ++i) keys.append(keyAtIndex(i));
  return keys;
}

QString SentenceKeyEdit::keyAtIndex(int index) const {
  const QVariant key = combo->itemData(index, Qt::UserRole);
  return key.isValid() ? key.toString() : QueryEditorDelegate::SeparatorSentenceKey();
}

QString SentenceKeyEdit::currentKey() const { return keyAtIndex(combo->currentIndex()); }

int SentenceKeyEdit::indexOfKey(const QString& key) const {
  return combo->findData(key, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void SentenceKeyEdit::setCurrentKey(const QString& key) {
  const int index = indexOfKey(key);
  if (index < 0) {
    qWarning("SentenceKeyEdit::setCurrentKey - %s not found as a sentence key", qUtf8Printable(key));
    return;
  }
  combo->setCurrentIndex(index);
}

QString SentenceKeyEdit::displayableStringForKey(const QString& key) const {
  if (key == QueryEditorDelegate::SeparatorSentenceKey()) return key;
  const int index = indexOfKey(key);
  return index < 0 ? QString(QLatin1String("")) : combo->itemText(index);
}

QString SentenceKeyEdit::currentDisplayableString() const { return displayableStringForKey(currentKey()); }

QWidget* SentenceKeyEdit::shownPage() const { return pages->currentWidget(); }

QSize SentenceKeyEdit::sizeHint() const { return shownPage()->sizeHint(); }

QSize SentenceKeyEdit::minimumSizeHint() const { return shownPage()->minimumSizeHint(); }

void SentenceKeyEdit::onComboBoxChanged(int) { emit currentKeyChanged(currentKey()); }
