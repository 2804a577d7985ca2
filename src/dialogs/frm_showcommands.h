#pragma once
// "Show low level commands": the controller lines one cell translates into, for sample position
// 1. Showing them does not change the translation state a later run starts from.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TpxCO;
class THeaderBarWidget;

class TfrmShowCommands : public QDialog {
  Q_OBJECT
public:
  explicit TfrmShowCommands(QWidget* parent = nullptr);

  // The lines of CrtCo for position 1, translated from a cleared nitrogen state (the alpha and
  // X-ray states stay as they are); the process-wide state is put back afterwards.
  void GetCommand(TpxCO* CrtCo);

  QLabel* lblSummary = nullptr;
  QPlainTextEdit* memCommands = nullptr;
  QPushButton* cmdOK = nullptr;
  THeaderBarWidget* hdrStatus = nullptr;  // the hint of the control under the mouse or in focus

  void reject() override;

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TfrmShowCommands* frmShowCommands;
