#pragma once
// "Upload Quenta software" (`btnUploadQNS`) on the Connection tab, without widgets: sends a new
// controller program file in acknowledged frames (link/qns_upload.h) and then asks the
// controller to install it.
//
// 1. Controllers of major revision 1 or 2 cannot be upgraded this way.
// 2. The program file is chosen ("Quenta program|quenta*.exe") and read; a file that cannot be
//    read, is not a regular file, is larger than any controller program (its size is checked
//    before it is read) or is empty ends here, with the reason.
// 3. The password dialog; "EP " and the typed password open the privileged mode, and the
//    controller's error and failure codes must both be 0.
// 4. The transfer, with the progress bar `pgbComplete` (one step a block) and the status poll
//    resting. Meanwhile no other line goes out: every page but "Connection" is disabled and the
//    services refuse (`THelmdeckLogic::bUploading`). A failure is reported as one; an answer
//    lost or damaged on the way says that the controller may hold part of the file and that the
//    upload must be repeated. Nothing else follows.
// 5. On the user's Yes the link disconnects and connects again; only a connection that was made
//    again gets "UW" with the upload total. Success is reported only on an error code of 0 read
//    cleanly at the first ask after it (the controller clears the code once read); a code other
//    than 0 is the refusal; anything else says the update could not be confirmed.
// The privileged mode is closed with "EP" on every way out after it was opened.
#include <QString>

#include <functional>

#include "console/main_window/helmdeck_logic.h"

class TPrivilegedSession;

struct TUploadView {
  bool bProgressVisible = false;  // pgbComplete
  int nProgressMax = 1;
  int nProgress = 0;
};

class TUploadLogic {
public:
  explicit TUploadLogic(THelmdeckLogic& w) : w(w) {}

  void btnUploadQNSClick();
  bool Running() const { return bRunning; }

  TUploadView View;
  // Called when the controller refused the typed password, before the window's own reaction
  // (`THelmdeckLogic::PasswordRefused`).
  std::function<void()> OnPasswordRefused;

  static QString FileFilter();

private:
  // "UW" after the reconnect; reports the outcome.
  void Install(uint16_t total, TPrivilegedSession& session);

  THelmdeckLogic& w;
  bool bRunning = false;
};
