#include "console/tabs/upload_logic.h"

#include <QFile>

#include <algorithm>

#include "link/privileged_mode.h"
#include "platform/prompts.h"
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
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
      ShowError(name + kCannotOpen);
      return;
    }
    program = f.readAll();
    if (f.error() != QFileDevice::NoError) {
      ShowError(name + kCannotOpen);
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
  uint16_t total = 0;
  {
    THelmdeckLogic::TLinkUse use(w);  // the status poll rests during the transfer
    switch (session.Open()) {
      case TPrivilegedSession::prCancelled:
      case TPrivilegedSession::prNoAnswer:  // told by the window when this operation ends
        bRunning = false;
        return;
      case TPrivilegedSession::prRefused:
        bRunning = false;
        if (OnPasswordRefused) OnPasswordRefused();
        w.PasswordRefused();
        return;
      case TPrivilegedSession::prOpen:
        break;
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
    transferred = up.Transfer(program);
    total = up.Total();
    View.bProgressVisible = false;
    w.NotifyChanged();
    if (!transferred) {
      q.Log(QStringLiteral("Upload failed: ") + up.ErrorText());
      q.RecordMinorError(QStringLiteral("Upload failed: ") + up.ErrorText());
      session.Close(true);
    }
  }
  if (!transferred) {
    bRunning = false;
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
  int e = -1, f = -1;
  {
    THelmdeckLogic::TLinkUse use(w);
    q.SendInt(QStringLiteral("UW %1").arg(total));
    e = q.ReadStatusByte(4);
    f = q.ReadStatusByte(5);
    session.Close(true);
  }
  if (e < 0 || f < 0) {
    ShowError(QString::fromLatin1(kNotUpdated) +
              QStringLiteral("The Quenta did not answer the install command."));
  } else if (e != 0) {
    ShowError(QString::fromLatin1(kNotUpdated) + TIn_Ctr::ErrorText(e));
  } else if (f != 0) {
    ShowError(QString::fromLatin1(kNotUpdated) + TIn_Ctr::FailureText(f));
  } else {
    ShowMessage(kUpdated);
  }
}
