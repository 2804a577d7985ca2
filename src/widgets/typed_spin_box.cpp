#include "widgets/typed_spin_box.h"

#include <QLineEdit>

TTypedSpinBox::TTypedSpinBox(QWidget* parent) : QSpinBox(parent) {
  sUserText = cleanText();
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
    sUserText = t;
    emit UserTextChanged(t);
  });
  connect(this, &QSpinBox::valueChanged, this, [this] {
    // A typed number in the range gives its value as it is typed; the text stays the typed one.
    if (lineEdit()->hasFocus() && cleanText() == sUserText.trimmed()) return;
    sUserText = cleanText();
    emit UserTextChanged(sUserText);
  });
}

void TTypedSpinBox::ShowText(const QString& text) {
  sUserText = text;
  lineEdit()->setText(text);
}

QValidator::State TTypedSpinBox::validate(QString& input, int& pos) const {
  const QValidator::State state = QSpinBox::validate(input, pos);
  if (state != QValidator::Invalid) return state;
  // A whole number of any size (sign and digits) stays in the box, to be judged when it is used.
  const QString t = input.trimmed();
  if (t.size() > 12) return state;
  for (int i = 0; i < t.size(); ++i)
    if (!t[i].isDigit() && !(i == 0 && (t[i] == '-' || t[i] == '+'))) return state;
  return QValidator::Intermediate;
}
