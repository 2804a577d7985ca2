/*
 * Keeps the text, mark and visibility of named controls in memory and reports changes through
 * `OnChange`, with the control's name, or an empty string when the window as a whole changed.
 */
#include "runner/start_checks.h"

void TStartChecks::Initialise() {
  Controls.clear();
  bShown = false;
  if (OnChange) OnChange(QString());
}

void TStartChecks::SetText(const QString& name, const QString& text) {
  Controls[name].sText = text;
  if (OnChange) OnChange(name);
}

void TStartChecks::SetChecked(const QString& name, bool checked) {
  Controls[name].bChecked = checked;
  if (OnChange) OnChange(name);
}

void TStartChecks::SetVisible(const QString& name, bool visible) {
  Controls[name].bVisible = visible;
  if (OnChange) OnChange(name);
}

void TStartChecks::Show() {
  bShown = true;
  if (OnChange) OnChange(QString());
}

void TStartChecks::Hide() {
  bShown = false;
  if (OnChange) OnChange(QString());
}

int TStartChecks::StartCountDown(int seconds) {
  bShown = true;
  if (OnChange) OnChange(QString());
  // Without a countdown installed the answer is 6 at once, with no wait.
  const int result = CountDown ? CountDown(seconds) : 6;
  return result;
}
