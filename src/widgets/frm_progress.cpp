/*
 * Joins the progress state of TFileProgress to a Qt dialog: the base supplies range and position,
 * and PositionChanged passes each new position to the bar.
 */
#include "widgets/frm_progress.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QVBoxLayout>

TfrmProgress* frmProgress = nullptr;

TfrmProgress::TfrmProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("frmProgress");
  setWindowTitle("File operation in progress");
  auto* layout = new QVBoxLayout(this);
  pgbComplete = new QProgressBar(this);
  pgbComplete->setObjectName("pgbComplete");
  pgbComplete->setRange(Min(), Max());
  pgbComplete->setValue(Position());
  pgbComplete->setTextVisible(false);  // a smooth bar without text
  pgbComplete->setMinimumWidth(300);
  layout->addWidget(pgbComplete);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  SetFileProgress(this);
  // The first window keeps this pointer, even though a later one takes over as the file progress.
  if (!frmProgress) frmProgress = this;
}

TfrmProgress::~TfrmProgress() {
  // Each registration is removed only if it still names this window, so another one's stays.
  if (&FileProgress() == this) SetFileProgress(nullptr);
  if (frmProgress == this) frmProgress = nullptr;
}

void TfrmProgress::Show() {
  show();
  // Handles the waiting events now, so the window can paint before the caller goes on working.
  QCoreApplication::processEvents();
}

void TfrmProgress::Hide() { hide(); }

void TfrmProgress::ProcessMessages() { TFileProgress::ProcessMessages(); }

void TfrmProgress::PositionChanged() { pgbComplete->setValue(Position()); }
