#pragma once
// `TTypedSpinBox`: a whole-number spin box that keeps what the user types. A number outside the
// range (or an empty box) stays in the box while it is edited instead of being refused key by
// key; on leaving, the box shows its last valid value again, as a spin box does. `UserText` is
// what the user typed (or what the arrows or the program set), so a window can refuse a typed
// value that is not the one the box would give.
#include <QSpinBox>

class TTypedSpinBox : public QSpinBox {
  Q_OBJECT
public:
  explicit TTypedSpinBox(QWidget* parent = nullptr);

  // The text as the user left it (see above).
  QString UserText() const { return sUserText; }
  // Shows `text` as the box's text without judging it (a refused value shown again).
  void ShowText(const QString& text);

signals:
  // The user typed, or the value changed by the arrows, the wheel or a typed valid number.
  void UserTextChanged(const QString& text);

protected:
  QValidator::State validate(QString& input, int& pos) const override;

private:
  QString sUserText;
};
