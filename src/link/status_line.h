#pragma once
// The status line of a dialog: the single section of a header bar. The bar is an interface so
// that windows of every layer can use it; THeaderBarWidget (attachments/header_bar.h) is the
// widget that windows place.
#include <QString>
#include <QStringList>

class QObject;

class THeaderBar {
public:
  virtual ~THeaderBar() = default;
  virtual void ClearSections() = 0;
  virtual void AddSection(const QString& text) = 0;
  virtual QStringList Sections() const = 0;
};

// Clears the bar's sections and adds one section holding `text`. A null bar is ignored.
void ShowStatus(THeaderBar* bar, const QString& text);
// The same with the sender's hint (its tool tip) when the sender is a control (a widget), else
// with an empty text.
void ShowHintInStatus(QObject* sender, THeaderBar* bar);
