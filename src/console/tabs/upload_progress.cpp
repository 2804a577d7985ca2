/*
 * A progress bar that redraws itself from the upload logic's view whenever the window logic
 * signals a change.
 */
#include "console/tabs/upload_progress.h"

#include <QCoreApplication>

#include <algorithm>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/upload_logic.h"

TUploadProgress::TUploadProgress(THelmdeckLogic& logic, TUploadLogic& upload, QWidget* parent)
    : QProgressBar(parent), upload(upload) {
  setObjectName("pgbComplete");
  connect(&logic, &THelmdeckLogic::Changed, this, &TUploadProgress::Refresh);
  Refresh();
}

void TUploadProgress::Refresh() {
  const TUploadView& v = upload.View;
  setVisible(v.bProgressVisible);
  // Set before the value, since `setValue` ignores numbers beyond the maximum; a maximum of 0
  // would show a busy indicator.
  setMaximum(std::max(1, v.nProgressMax));
  setValue(std::clamp(v.nProgress, 0, std::max(1, v.nProgressMax)));
}
