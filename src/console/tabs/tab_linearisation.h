#pragma once
// The "Linearisation" tab: the coefficient grid `sgLinCoeff`, the "Input:" box, "Read", "Send"
// and the warning label.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class THelmdeckLogic;
class TLinearisationLogic;

class TLinearisationTab : public QWidget {
  Q_OBJECT
public:
  TLinearisationTab(THelmdeckLogic& logic, TLinearisationLogic& lin, QWidget* parent = nullptr);
  void Refresh();

  QTableWidget* sgLinCoeff = nullptr;
  QLineEdit* edtInput = nullptr;
  QPushButton* btnLinRead = nullptr;
  QPushButton* btnLinSend = nullptr;
  QLabel* lblWarning = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  THelmdeckLogic& logic;
  TLinearisationLogic& lin;
  bool bRefreshing = false;
};
