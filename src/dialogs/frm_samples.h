#pragma once
// "Sample Names": the 48 sample names of a sequence, up to 20 characters each.
#include <QDialog>

#include "model/sequence/seq_options.h"

class QTableWidget;
class THeaderBarWidget;

class TfrmSamples : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSamples(QWidget* parent = nullptr);  // FormCreate

  TpxSampleNames Samples;

  void FormShow();
  void cmdOKClick();
  void cmdCancelClick() { reject(); }
  void cmdSaveDefaultClick();
  static QString getEditMask() { return QStringLiteral("cccccccccccccccccccc;0; "); }

  QTableWidget* sgrSampleNames = nullptr;
  THeaderBarWidget* hdrStatus = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
};

extern TfrmSamples* frmSamples;
