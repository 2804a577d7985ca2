#pragma once
// The "Basic calibration setup" tab of the main window: the driver board's feedback,
// integration, calibration-point and regulation parameters per light source, the adjust-output
// group and the parameter block's store and load with its progress bar. The behaviour is in
// `TBasicCalLogic`; this widget shows its view and hands typed values to it.
#include <QString>
#include <QWidget>

#include <vector>

#include "console/tabs/basic_cal_logic.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class TTypedSpinBox;

class TBasicCalTab : public QWidget {
  Q_OBJECT
public:
  TBasicCalTab(THelmdeckLogic& logic, TBasicCalLogic& basic, QWidget* parent = nullptr);
  void Refresh();

  QComboBox* cboFLightSource = nullptr;
  TTypedSpinBox* spnV_led = nullptr;
  QCheckBox* chkSafeFlt = nullptr;
  QLabel* lblRdy = nullptr;
  QPushButton* btnMeasure = nullptr;
  TTypedSpinBox* spnBlockSize = nullptr;
  QProgressBar* pgbBlock = nullptr;

private:
  QLineEdit* Edit(const char* name, QString TBasicCalView::*field, QWidget* parent,
                  bool readOnly = false);
  QPushButton* Button(const char* name, const QString& caption, QWidget* parent,
                      void (TBasicCalLogic::*click)());

  THelmdeckLogic& logic;
  TBasicCalLogic& basic;
  std::vector<std::pair<QLineEdit*, QString TBasicCalView::*>> edits;
};
