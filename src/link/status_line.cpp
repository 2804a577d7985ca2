/*
 * Shows one text in a header bar, taking a widget's tool tip through Qt's property system by name.
 */
#include "link/status_line.h"

#include <QObject>
#include <QVariant>

void ShowStatus(THeaderBar* bar, const QString& text) {
  if (!bar) return;
  bar->ClearSections();
  bar->AddSection(text);
}

void ShowHintInStatus(QObject* sender, THeaderBar* bar) {
  QString hint;
  if (sender && sender->isWidgetType()) hint = sender->property("toolTip").toString();
  ShowStatus(bar, hint);
}
