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
class THelmdeckLogic;
class TReaderSettingsLogic;

class TReaderSettingsTab : public QWidget {
  Q_OBJECT
public:
  TReaderSettingsTab(THelmdeckLogic& logic, TReaderSettingsLogic& settings,
                     QWidget* parent = nullptr);
  void Refresh();

  // Controls by parameter number (the one that exists for its kind).
  std::map<int, QLineEdit*> Edits;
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
