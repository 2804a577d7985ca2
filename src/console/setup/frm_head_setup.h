/*
 * Declares three dialogs that each own a logic object and show its state. Outside code reaches
 * that state through Logic() and must call Refresh() after changing it for the widgets to follow.
 * Show events load the logic, and OkClick() closes the window only with the logic's consent.
 */
#pragma once
// The head set-up windows: the widgets of the logic classes in head_setup_logic.h.
#include <QDialog>

#include <array>

#include "console/setup/head_setup_logic.h"

class QComboBox;
class QLabel;
class QTableWidget;

class TfrmUFltEdit : public QDialog {
  Q_OBJECT
public:
  explicit TfrmUFltEdit(QWidget* parent = nullptr);
  ~TfrmUFltEdit() override;
  TUFltEditLogic& Logic() { return logic; }
  void Refresh();
  void OkClick();

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TUFltEditLogic logic;
  QTableWidget* stgUserFlt;
  // True while Refresh() writes the cells, so that its own changes are not taken as user input.
  bool bFilling = false;
};

class TfrmValidComb : public QDialog {
  Q_OBJECT
public:
  explicit TfrmValidComb(QWidget* parent = nullptr);
  ~TfrmValidComb() override;
  TValidCombLogic& Logic() { return logic; }
  void Refresh();
  void OkClick();

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TValidCombLogic logic;
  QTableWidget* stgValidComb;
  // Their indexes leave out the first entry of the filter choices.
  QComboBox *cmbSafe1, *cmbSafe2;
  bool bFilling = false;
};

class TfrmFlexHeadSetUp : public QDialog {
  Q_OBJECT
public:
  explicit TfrmFlexHeadSetUp(QWidget* parent = nullptr);
  ~TfrmFlexHeadSetUp() override;
  TFlexHeadSetupLogic& Logic() { return logic; }
  void Refresh();
  void OkClick();

protected:
  void showEvent(QShowEvent* event) override;

private:
  TFlexHeadSetupLogic logic;
  // First index is the position (0 to 3), second the changer (0 lower, 1 upper).
  std::array<std::array<QComboBox*, 2>, 4> cmbFlt{};
  std::array<QComboBox*, 3> cmbDet{};
  std::array<QLabel*, 3> lblDet{};
  bool bFilling = false;
};

// Null until set, and null again once the window they point to is destroyed.
extern TfrmFlexHeadSetUp* frmFlexHeadSetUp;
extern TfrmUFltEdit* frmUFltEdit;
extern TfrmValidComb* frmValidComb;
