#pragma once
// `TGSpinEdit`: a single-line edit for a decimal value with a small up/down button at its right
// edge. Value, limits and step are 32-bit floats; the text shows the value with up to three
// decimals in the user's locale ("1.5  ", "2.0  ", "-3.25 ": trailing zeros become blanks, one
// decimal always stays). A text longer than 10 characters is shortened by its decimals only:
// integer digits are never cut.
#include <QLineEdit>
#include <QWidget>

class QToolButton;

// The up/down button pair of the spin edit.
class TSpinButton : public QWidget {
  Q_OBJECT
public:
  explicit TSpinButton(QWidget* parent = nullptr);
  QToolButton* UpButton = nullptr;
  QToolButton* DownButton = nullptr;
  // The control that takes the focus when a button is pressed.
  QWidget* FocusControl = nullptr;

signals:
  void UpClick();
  void DownClick();

protected:
  void resizeEvent(QResizeEvent* event) override;
};

class TGSpinEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TGSpinEdit(QWidget* parent = nullptr);

  // The text converted with the user's locale; MinValue when it is not a number.
  float Value() const;
  // Clamped to [MinValue, MaxValue] unless both are equal, then shown (see above).
  void SetValue(float x);
  float MinValue() const { return fMinValue; }
  void SetMinValue(float v) { fMinValue = v; }
  float MaxValue() const { return fMaxValue; }
  void SetMaxValue(float v) { fMaxValue = v; }
  float Increment() const { return fIncrement; }
  void SetIncrement(float v) { fIncrement = v; }
  // Stored only; setting it shows the value again (the text format does not depend on it).
  int DisplayPrecision() const { return nDisplayPrecision; }
  void SetDisplayPrecision(int p);
  // Typing, cutting and pasting allowed.
  bool EditorEnabled() const { return bEditorEnabled; }
  void SetEditorEnabled(bool on);
  bool AutoSelect() const { return bAutoSelect; }
  void SetAutoSelect(bool on) { bAutoSelect = on; }
  TSpinButton* Button() const { return button_; }

  // The text a value is shown as (user's locale), with `decimals` decimals before the trailing
  // zeros become blanks.
  static QString ValueText(float x, int decimals = 3);
  // Decimals shown (3 unless a field needs more, like the four of a correction factor).
  int Decimals() const { return nDecimals; }
  void SetDecimals(int d);
  // Minimum height of the control for its font.
  int MinHeight() const;

  // Cut and paste acting only when the editor is enabled and the edit is not read-only.
  void Cut();
  void Paste();

  virtual bool IsValidChar(QChar c) const;
  virtual void UpClick();
  virtual void DownClick();

  // The text as the user left it: what was typed, or what the buttons, the arrow keys or the
  // program set. The normalisation on leaving the control (clamping included) does not change it,
  // so a window can tell a value the user typed from the value the control shows.
  QString UserText() const;

signals:
  // The user text changed (see UserText).
  void UserTextChanged(const QString& text);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  bool EditAllowed() const { return bEditorEnabled && !isReadOnly(); }
  void PlaceButton();

  float fMinValue = 0, fMaxValue = 0, fIncrement = 1.0f;
  int nDisplayPrecision = 1;
  int nDecimals = 3;
  bool bEditorEnabled = true;
  bool bAutoSelect = true;
  bool bNormalising = false;
  // The text before and after the last normalisation on leaving (null: none shown now).
  QString sTypedBefore, sNormalised;
  TSpinButton* button_ = nullptr;
};
