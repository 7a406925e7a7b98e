/*
 * Lays out the encoding chooser and hands back the user's choice. The change flag decides at
 * construction whether the check box exists; the accessors allow for its absence. The dialog
 * stores and applies nothing itself: after it is accepted, the caller reads currentCharset and
 * getUseEncodingForAll.
 */
#include "desktop/shell/charsetdialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/gui/charsetcombo.h"
#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/displaylabel.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/settings/platform.h"

namespace Shell {

CharsetDialog::CharsetDialog(const QString& charset, bool change, QWidget* parent, const char* name, bool modal,
                             Qt::WindowFlags)
    : QDialog(parent) {
  setWindowTitle(tr("Choose Character Encoding"));
  // A null name, the default, becomes an empty object name.
  setObjectName(QLatin1String(name));
  setModal(modal);
  const QString initial =
      charset.isEmpty() || charset == QLatin1String("none") ? QStringLiteral("utf8") : charset;

  auto* layout = new QVBoxLayout(this);
  // Ties the dialog to its layout's preferred size, so it shrinks or grows when showUseForAll
  // hides or shows the check box, and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  mCombo = new CharsetCombo(this, CMUsedByDefault);
  mCombo->setCharset(initial);
  mCombo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
  auto* label = new QLabel(tr("&Choose character encoding to use with the current connection:"), this);
  // The & marks a shortcut for the buddy, the combo box, and that works only in a plain text
  // label.
  label->setTextFormat(Qt::PlainText);
  label->setBuddy(mCombo);
  layout->addWidget(label);
  layout->addWidget(mCombo);

  if (!change) {
    mUseForAll = new QCheckBox(tr("&Use this encoding for all connections to Unicode servers\n"
                                  "(will not affect connections for which the encoding was previously set)"),
                               this);
    mUseForAll->setChecked(false);
    layout->addWidget(mUseForAll);
  } else if (!Platform::RunningInQXAdmin()) {
    QLabel* warning = DisplayLabel::Create(this).text(
        tr("Warning: Changing the character encoding can make existing workspace files unreadable"));
    warning->setTextFormat(Qt::PlainText);
    warning->setStyleSheet(QStringLiteral("QLabel { color:red }"));
    layout->addWidget(warning);
  }

  auto* buttons = new DialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  // Both buttons are asked for in the constructor call above; without its flag, button() would
  // return null here.
  connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &QDialog::accept);
  connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QDialog::reject);
  ObjectNameUtil::ApplyStandardButtonNames(buttons);
  layout->addWidget(buttons);
}

void CharsetDialog::showUseForAll(bool show) {
  if (mUseForAll) mUseForAll->setVisible(show);
}

// Looks at the check mark and not at visibility: a box that was checked and then hidden still
// counts. False when there is no box.
bool CharsetDialog::getUseEncodingForAll() const { return mUseForAll && mUseForAll->isChecked(); }

QString CharsetDialog::currentCharset() const { return mCombo->currentCharset(); }

}  // namespace Shell
