#pragma once
// The "Reader Settings" tab: one control a system parameter, built from the parameter table
// (boxes, choice groups, check boxes), "Read" and "Send".
#include <QWidget>

#include <map>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QCheckBox;
class QSpinBox;
class THelmdeckLogic;
class TReaderSettingsLogic;

class TReaderSettingsTab : public QWidget {
  Q_OBJECT
public:
  TReaderSettingsTab(THelmdeckLogic& logic, TReaderSettingsLogic& settings,
                     QWidget* parent = nullptr);
  void Refresh();

  // Controls by parameter number (the one that exists for its kind).
  // Boxes of whole numbers with a step are spin edits (`Spins`), the gearbox ratio a decimal spin
  // edit (in `Edits`, as every box of text).
  std::map<int, QLineEdit*> Edits;
  std::map<int, QSpinBox*> Spins;
  std::map<int, QButtonGroup*> Choices;
  std::map<int, QCheckBox*> Checks;
  std::map<int, QWidget*> Frames;  // what is hidden with a parameter
  QLabel* lblComOut = nullptr;
  QPushButton* cmdRead = nullptr;
  QPushButton* cmdSend = nullptr;

private:
  THelmdeckLogic& logic;
  TReaderSettingsLogic& settings;
  bool bRefreshing = false;
};
