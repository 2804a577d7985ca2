/*
 * Provides a number field with a pair of small arrow buttons inside its right edge. The text is
 * the only store of the number: Value parses it, SetValue limits and formats it, and a step by
 * button or arrow key does one after the other. Typing is filtered by character only, so the text
 * may be no valid number until the field loses the focus and is rewritten. UserText can still give
 * back what was typed before that rewriting.
 */
#include "widgets/gspin.h"

#include <algorithm>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "widgets/set_shown.h"

namespace {
constexpr int kButtonWidth = 15;
constexpr int kButtonHeight = 17;
constexpr int kMaxTextLength = 10;
}  // namespace

// ---------------------------------------------------------------------------------------------

TSpinButton::TSpinButton(QWidget* parent) : QWidget(parent) {
  setObjectName("Button");
  UpButton = new QToolButton(this);
  UpButton->setObjectName("UpButton");
  UpButton->setArrowType(Qt::UpArrow);
  DownButton = new QToolButton(this);
  DownButton->setObjectName("DownButton");
  DownButton->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {UpButton, DownButton}) {
    // The buttons never take the focus themselves; the click handlers pass it to FocusControl
    // before signalling, so a field being left has been tidied up before the step happens.
    // Auto-repeat makes a held button go on stepping.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setIconSize(QSize(6, 4));
  }
  setFocusPolicy(Qt::NoFocus);
  connect(UpButton, &QToolButton::clicked, this, [this] {
    if (FocusControl) FocusControl->setFocus(Qt::MouseFocusReason);
    emit UpClick();
  });
  connect(DownButton, &QToolButton::clicked, this, [this] {
    if (FocusControl) FocusControl->setFocus(Qt::MouseFocusReason);
    emit DownClick();
  });
}

void TSpinButton::resizeEvent(QResizeEvent*) {
  // The lower button takes the odd pixel: a height of 17 is split into 8 and 9.
  const int half = height() / 2;
  UpButton->setGeometry(0, 0, width(), half);
  DownButton->setGeometry(0, half, width(), height() - half);
}

// ---------------------------------------------------------------------------------------------

TGSpinEdit::TGSpinEdit(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  button_ = new TSpinButton(this);
  button_->resize(kButtonWidth, kButtonHeight);
  button_->FocusControl = this;
  SetShown(button_, true);
  connect(button_, &TSpinButton::UpClick, this, [this] { UpClick(); });
  connect(button_, &TSpinButton::DownClick, this, [this] { DownClick(); });
  // A change from outside focusOutEvent makes the remembered typed text obsolete. During
  // normalising, the early return keeps that memory and sends no signal.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (bNormalising) return;
    sNormalised = QString();
    emit UserTextChanged(t);
  });
  setText("0.0");
  setMinimumHeight(MinHeight());
  PlaceButton();
}

// Text over ten characters is cut, not rounded: 1234567.125 with four decimals is first
// 1234567.1250 and then 1234567.12. 268435456 leaves no room for a decimal and appears without a
// point.
QString TGSpinEdit::ValueText(float x, int decimals) {
  const QLocale locale = UserLocale();
  const QString sep = locale.decimalPoint().isEmpty() ? QString(".") : locale.decimalPoint();
  QString s = Format(QStringLiteral("%.%1f").arg(std::clamp(decimals, 1, 7)), {double(x)}, locale);
  if (s.size() > kMaxTextLength) {
    const int point = s.indexOf(sep);
    // Shorten by the decimals only; when not even one decimal fits, the whole number is shown
    // rounded, however long it is.
    if (point >= 0 && point + sep.size() < kMaxTextLength) s.truncate(kMaxTextLength);
    else return Format("%.0f", {double(x)}, locale);
  }
  // Trailing zeros of the decimals become blanks; the first decimal stays.
  const int point = s.indexOf(sep);
  if (point < 0) return s;
  // With three decimals 1.5 becomes "1.5" and two blanks, and 2 becomes "2.0" and two blanks, so
  // the length stays the same.
  for (int i = int(s.size()) - 1; i > point + int(sep.size()) - 1; --i) {
    if (s[i] != '0' || i == point + int(sep.size())) break;
    s[i] = ' ';
  }
  return s;
}

float TGSpinEdit::Value() const {
  double v;
  // Text that cannot be parsed counts as the minimum, so a step or loss of focus continues from
  // there.
  if (!TryStrToFloat(text(), v)) return fMinValue;
  return float(v);
}

void TGSpinEdit::SetValue(float x) {
  // Equal limits mean no limits at all.
  if (fMaxValue != fMinValue) {
    if (x < fMinValue) x = fMinValue;
    if (x > fMaxValue) x = fMaxValue;
  }
  setText(ValueText(x, nDecimals));
}

QString TGSpinEdit::UserText() const {
  // The typed text is returned only while the field still shows its normalised form. If "1-2" was
  // replaced by the minimum on leaving, callers can still see "1-2" here and reject it.
  return !sNormalised.isNull() && text() == sNormalised ? sTypedBefore : text();
}

void TGSpinEdit::SetDecimals(int d) {
  nDecimals = d;
  // Rewrites the number from the visible text, so digits already dropped do not return: 1.256
  // shown as 1.26 stays 1.26 when more decimals are allowed.
  SetValue(Value());
}

void TGSpinEdit::SetDisplayPrecision(int p) {
  nDisplayPrecision = p;
  SetValue(Value());
}

void TGSpinEdit::SetEditorEnabled(bool on) {
  bEditorEnabled = on;
  setAcceptDrops(on);
}

bool TGSpinEdit::IsValidChar(QChar c) const {
  const char16_t u = c.unicode();
  if (u > 255) return false;
  const QString sep = UserLocale().decimalPoint();
  bool valid = c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9') || (!sep.isEmpty() && c == sep[0]) ||
               (u < 32 && u != 13);
  // With the editor disabled only control characters pass, and backspace is excluded because it
  // would change the text.
  if (valid && !bEditorEnabled) valid = u < 32 && u != 8;
  return valid;
}

void TGSpinEdit::UpClick() {
  if (isReadOnly()) MessageBeep();
  else SetValue(Value() + fIncrement);
}

void TGSpinEdit::DownClick() {
  if (isReadOnly()) MessageBeep();
  else SetValue(Value() - fIncrement);
}

void TGSpinEdit::Cut() {
  if (EditAllowed()) cut();
}

void TGSpinEdit::Paste() {
  if (EditAllowed()) paste();
}

void TGSpinEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up) UpClick();
  else if (event->key() == Qt::Key_Down) DownClick();
  // The shortcuts for cut and paste are decided here because the character check below skips keys
  // pressed with Ctrl, Alt or Meta.
  if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)) {
    if (EditAllowed()) QLineEdit::keyPressEvent(event);
    else event->accept();
    return;
  }
  const QString t = event->text();
  const bool isCharacter = !t.isEmpty() && event->key() != Qt::Key_Delete &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (isCharacter) {
    for (QChar c : t) {
      if (!IsValidChar(c)) {
        MessageBeep();
        if (c == '\r' || c == '\n') {  // Enter still reaches the dialog's default button
          QLineEdit::keyPressEvent(event);
        } else {
          event->accept();
        }
        return;
      }
    }
  }
  QLineEdit::keyPressEvent(event);
}

void TGSpinEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Skipped while the left button is down, so that a click can place the cursor.
  if (bAutoSelect && !(QApplication::mouseButtons() & Qt::LeftButton)) selectAll();
}

void TGSpinEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  const QString typed = text();
  // The flag must cover SetValue, whose text change would otherwise be reported as user input.
  bNormalising = true;
  SetValue(Value());
  bNormalising = false;
  if (text() != typed) {
    sTypedBefore = typed;
    sNormalised = text();
  }
}

int TGSpinEdit::MinHeight() const {
  const int m1 = QFontMetrics(QApplication::font()).height();
  const int m2 = fontMetrics().height();
  constexpr int kBorderHeight = 1;
  // With both fonts 16 pixels high this gives 4 + 16 + 4 + 2 = 26.
  return std::min(m1, m2) / 4 + m2 + 4 * kBorderHeight + 2;
}

void TGSpinEdit::PlaceButton() {
  button_->setGeometry(width() - button_->width() - 5, 0, button_->width(), std::max(1, height() - 5));
  // The edit rectangle ends left of the button.
  setTextMargins(0, 0, button_->width() + 2, 0);
}

void TGSpinEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  if (height() < MinHeight()) {
    // Resizing brings another resize event, and that one places the button.
    resize(width(), MinHeight());
    return;
  }
  PlaceButton();
}

void TGSpinEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) setMinimumHeight(MinHeight());
}

void TGSpinEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  // Qt's own disabling is kept, for example Cut without a selection; this can only disable more.
  for (QAction* a : menu->actions())
    if (a->objectName() == "edit-cut" || a->objectName() == "edit-paste") a->setEnabled(a->isEnabled() && EditAllowed());
  menu->exec(event->globalPos());
  delete menu;
}

void TGSpinEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton && !EditAllowed()) {  // the selection paste of X11
    event->accept();
    return;
  }
  QLineEdit::mousePressEvent(event);
}

void TGSpinEdit::mouseReleaseEvent(QMouseEvent* event) {
  // Qt inserts the X11 selection on release, so stopping the press alone would not prevent it.
  if (event->button() == Qt::MiddleButton && !EditAllowed()) {
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

void TGSpinEdit::dropEvent(QDropEvent* event) {
  if (!EditAllowed()) return;
  QLineEdit::dropEvent(event);
}
