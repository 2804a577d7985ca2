/*
 * Shows each section as a label with equal stretch, and keeps the labels in a list whose order the
 * readers follow.
 */
#include "widgets/header_bar.h"

#include <QHBoxLayout>
#include <QLabel>

THeaderBarWidget::THeaderBarWidget(QWidget* parent) : QFrame(parent), layout_(new QHBoxLayout(this)) {
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  layout_->setContentsMargins(4, 1, 4, 1);
  layout_->setSpacing(2);
  setMinimumHeight(fontMetrics().height() + 6);
}

void THeaderBarWidget::ClearSections() {
  // Deleting a label also takes it out of the layout and the parent's children, so only the list
  // is left to empty.
  for (QLabel* l : labels_) delete l;
  labels_.clear();
}

void THeaderBarWidget::AddSection(const QString& text) {
  auto* l = new QLabel(text, this);
  l->setObjectName(QString("section%1").arg(labels_.size()));
  l->setFrameShape(QFrame::NoFrame);
  layout_->addWidget(l, 1);
  labels_.append(l);
}

QStringList THeaderBarWidget::Sections() const {
  QStringList s;
  for (const QLabel* l : labels_) s << l->text();
  return s;
}

QString THeaderBarWidget::Text() const { return Sections().join(' '); }
