#pragma once
// The progress bar `pgbComplete` of the controller software upload (Connection tab): one step a
// block, shown only while an upload runs.
#include <QProgressBar>

class THelmdeckLogic;
class TUploadLogic;

class TUploadProgress : public QProgressBar {
  Q_OBJECT
public:
  TUploadProgress(THelmdeckLogic& logic, TUploadLogic& upload, QWidget* parent = nullptr);
  void Refresh();

private:
  TUploadLogic& upload;
};
