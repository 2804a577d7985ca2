#include "console/tabs/upload_logic.h"

#include <algorithm>

#include "link/privileged_mode.h"
#include "link/qns_upload.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"

namespace {

const char* const kTooOld = "This Quenta is too old to be software upgraded by the Helmdeck.";
const char* const kCannotOpen = " cannot be opened";
const char* const kCannotLoad = "Quenta program cannot be loaded";
const char* const kDownloaded =
    "Quenta program succesfully downloaded. \r\nDo you want to overwrite existing program?\r\n"
    "(CRC = %d)";
const char* const kNotUpdated = "Quenta program was not updated. ";
const char* const kUpdated =
    "Quenta program was succesfully updated.\r\nDisconnect, re-boot Controller, and connect again "
    "to start using the updated quenta program";
const char* const kMayBeIncomplete =
    " The program the Quenta received may be incomplete. Nothing was installed: repeat the upload.";
const char* const kNotConfirmed = "The update of the Quenta program could not be confirmed: ";
const char* const kNoCode =
    "the Quenta gave no readable error code after \"UW\".";
const char* const kCodeLost =
    "the first answer after \"UW\" was lost or damaged, and the Quenta clears its error code once it "
    "has been read.";
const char* const kCheckRevision =
    "\r\nDisconnect, re-boot Controller, and connect again: the software revision then shows which "
    "program runs. If it is the old one, repeat the upload.";

}  // namespace

QString TUploadLogic::FileFilter() {
  return QStringLiteral("Quenta program (quenta*.exe);;All files (*.*)");
}

void TUploadLogic::btnUploadQNSClick() {
  if (bRunning || !w.bOnline || !w.QNC) return;
  TIn_Ctr& q = *w.QNC;
  if (q.OlderThan(3, 0)) {  // major revisions 1 and 2
    ShowError(kTooOld);
    return;
  }

  const QString name =
      PromptOpenFile(QStringLiteral("Open"), GetFolderPath(CSIDL_PROGRAM_FILES), FileFilter());
  if (name.isEmpty()) return;
  QByteArray program;
  {
    // Its size is checked before it is read: a file no controller program can be is refused.
    QString reason;
    if (!QnsUpload::ReadProgramFile(name, program, reason)) {
      ShowError(name + kCannotOpen + QStringLiteral("\r\n") + reason);
      return;
    }
  }
  if (program.isEmpty()) {
    ShowError(name + QStringLiteral(" is empty: there is no Quenta program to upload."));
    return;
  }

  bRunning = true;
  // While the upload runs, neither a second upload nor a disconnection can be started; the
  // buttons come back however it ends.
  struct TButtonsBack {
    THelmdeckLogic& w;
    ~TButtonsBack() {
      w.View.bUploadEnabled = w.bOnline;
      w.View.bLoginEnabled = true;
      w.NotifyChanged();
    }
  } buttonsBack{w};
  w.View.bUploadEnabled = false;
  w.View.bLoginEnabled = false;
  w.NotifyChanged();
  // Closes the privileged mode on every way out once the password has been sent.
  TPrivilegedSession session(w);
  bool transferred = false;
  bool unclear = false;
  QString failure;
  uint16_t total = 0;
  {
    THelmdeckLogic::TLinkUse use(w);  // the status poll rests during the transfer
    const auto refused = [this] {
      bRunning = false;
      if (OnPasswordRefused) OnPasswordRefused();
    };
    if (!session.OpenForOperation(refused)) {
      bRunning = false;
      return;
    }

    TQnsUploader up(q);
    View.nProgressMax = std::max(1, int(QnsUpload::PlanBlocks(program.size()).size()));
    View.nProgress = 0;
    View.bProgressVisible = true;
    w.NotifyChanged();
    up.OnProgress = [this](int done, int) {
      View.nProgress = std::min(done, View.nProgressMax);
      w.NotifyChanged();
    };
    // No other line between the frames: the pages but "Connection" rest, the services refuse.
    {
      struct TUploading {
        THelmdeckLogic& w;
        explicit TUploading(THelmdeckLogic& w) : w(w) { w.SetUploading(true); }
        ~TUploading() { w.SetUploading(false); }
      } uploading(w);
      transferred = up.Transfer(program);
    }
    total = up.Total();
    View.bProgressVisible = false;
    w.NotifyChanged();
    if (!transferred) {
      q.Log(QStringLiteral("Upload failed: ") + up.ErrorText());
      q.RecordMinorError(QStringLiteral("Upload failed: ") + up.ErrorText());
      session.Close(true);
    }
    unclear = up.Unclear();
    if (!transferred) failure = up.ErrorText();
  }
  if (!transferred) {
    bRunning = false;
    // An answer lost or damaged on the way: the controller may hold part of the file.
    if (unclear)
      ShowError(QString::fromLatin1(kCannotLoad) + QStringLiteral("\r\n") + failure + kMayBeIncomplete);
    else
      ShowError(kCannotLoad);
    return;
  }

  const TModalResult answer =
      MessageDlg(Format(kDownloaded, {int(total)}), TMsgDlgType::mtConfirmation, mbYesNo);
  if (answer != mbYes) {
    session.Close(true);
    bRunning = false;
    return;
  }
  Install(total, session);
  bRunning = false;
}

void TUploadLogic::Install(uint16_t total, TPrivilegedSession& session) {
  // Disconnect and connect again, as the connect button would.
  if (w.bOnline) w.LoginClick();
  if (!w.bOnline) w.LoginClick();
  if (!w.bOnline || !w.QNC) {
    ShowError(QString::fromLatin1(kNotUpdated) +
              QStringLiteral("The connection to the Quenta could not be made again."));
    return;
  }
  TIn_Ctr& q = *w.QNC;
  // The install's error code must be the controller's answer to the first read after "UW": the
  // controller clears the code once it has been read, so after a read that got no answer or a
  // damaged one, a 0 read later does not prove the install (a code other than 0 still refuses it).
  int e = -1, f = -1;
  bool firstRead = false;
  {
    THelmdeckLogic::TLinkUse use(w);
    q.SendInt(QStringLiteral("UW %1").arg(total));
    for (int read = 0; read <= TIn_Ctr::kMaxResends && e < 0 && !q.bBreak; ++read) {
      if (read > 0) {
        q.Log(QStringLiteral("Re-sending command to get response from Quenta"));
        q.RecordMinorError(QStringLiteral("Re-sending command RS 4 to get response from Quenta"));
      }
      int v = 0;
      if (TQnsUploader::ReadCodeOnce(q, 4, v) == QnsUpload::TCodeRead::Number) {
        e = v;
        firstRead = read == 0;
      }
    }
    int v = 0;
    if (e == 0 && firstRead && TQnsUploader::ReadCodeOnce(q, 5, v) == QnsUpload::TCodeRead::Number)
      f = v;
    session.Close(true);
  }
  if (e > 0) {
    ShowError(QString::fromLatin1(kNotUpdated) + TIn_Ctr::ErrorText(e));
  } else if (e < 0 || !firstRead) {
    ShowError(QString::fromLatin1(kNotConfirmed) + (e < 0 ? kNoCode : kCodeLost) + kCheckRevision);
  } else if (f > 0) {
    ShowError(QString::fromLatin1(kNotUpdated) + TIn_Ctr::FailureText(f));
  } else {
    ShowMessage(kUpdated);
  }
}
