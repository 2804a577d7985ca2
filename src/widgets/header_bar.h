#pragma once
// A header bar: a row of text sections along the bottom of a dialog, used as its status line
// (ShowStatus / ShowHintInStatus, link/status_line.h).
#include <QFrame>
#include <QList>

#include "link/status_line.h"

class QLabel;
class QHBoxLayout;

class THeaderBarWidget : public QFrame, public THeaderBar {
  Q_OBJECT
public:
  explicit THeaderBarWidget(QWidget* parent = nullptr);
  void ClearSections() override;
  void AddSection(const QString& text) override;
  QStringList Sections() const override;
  // The text of all sections, separated by blanks.
  QString Text() const;

private:
  QHBoxLayout* layout_;
  QList<QLabel*> labels_;
};
