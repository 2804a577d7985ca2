#pragma once
// The "Connection" tab of the main window: COM port choice, communication log, connect button,
// controller revision, baud rate and instrument number, the status bytes 0 to 3 as check boxes,
// the error and failure codes with their meanings, and the head driver board identification.
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class THelmdeckLogic;

class TConnectionTab : public QWidget {
  Q_OBJECT
public:
  TConnectionTab(THelmdeckLogic& logic, QWidget* parent = nullptr);
  void Refresh();
  // Puts the upload's progress bar under "Upload Quenta software", its room kept while hidden.
  void PlaceUploadProgress(QWidget* bar);

  QComboBox* cmbCOMPort = nullptr;
  QCheckBox* chkLogFile = nullptr;
  QPushButton* btnLogin = nullptr;
  QPushButton* btnUploadQNS = nullptr;
  QPushButton* btnUpdateStatus = nullptr;
  QLabel* lblBaudRate = nullptr;
  QLabel* lblSoftware = nullptr;
  QLabel* lblBuild = nullptr;
  QLabel* lblInstrumentNumber = nullptr;
  std::array<QGroupBox*, 4> grpStatus{};
  std::array<std::array<QCheckBox*, 8>, 4> chkStatus{};  // nullptr for byte 2 bits 0..3
  QLabel* lblDataAcqCode = nullptr;
  QLabel* lblErrorCode = nullptr;
  QLabel* lblErrorMeaning = nullptr;
  QLabel* lblFailureCode = nullptr;
  QLabel* lblFailureMeaning = nullptr;
  QGroupBox* grpVUSKinfo = nullptr;
  QLabel* lblCPLDvers = nullptr;
  QLabel* lblDriverSN = nullptr;

signals:
  // "Upload Quenta software": the upload is built on top of this tab.
  void UploadClicked();

private:
  THelmdeckLogic& logic;
};
