#include "link/privileged_mode.h"

#include "link/in_ctr.h"
#include "link/link_host.h"
#include "platform/prompts.h"

#include <QStringList>

namespace {
TPasswordQuery& Query() {
  static TPasswordQuery q;
  return q;
}
}  // namespace

void SetPasswordQuery(TPasswordQuery query) { Query() = std::move(query); }

bool QueryPassword(QString& password) {
  if (Query()) return Query()(password);
  return AskPassword(password);
}

TPrivilegedSession::TResult TPrivilegedSession::Open() {
  QString typed;
  if (!QueryPassword(typed)) return prCancelled;
  if (typed.isEmpty()) {
    // "EP " alone would be refused and count as a wrong password.
    ShowError(PrivilegedText::NoPassword);
    return prCancelled;
  }
  w.sPassword = typed;
  if (!w.HostLink()) return prRefused;
  TLinkUse use(w);
  TIn_Ctr& q = *w.HostLink();
  // Codes of earlier commands are read (and so cleared by the controller) first.
  const int staleError = q.ReadStatusByte(4);
  const int staleFailure = staleError < 0 ? -1 : q.ReadStatusByte(5);
  if (staleError < 0 || staleFailure < 0) return prNoAnswer;
  if (staleError != 0 || staleFailure != 0) {
    QStringList codes;
    if (staleError != 0)
      codes << QStringLiteral("error code %1 (%2)").arg(staleError).arg(TIn_Ctr::ErrorText(staleError));
    if (staleFailure != 0)
      codes << QStringLiteral("failure code %1 (%2)")
                   .arg(staleFailure)
                   .arg(TIn_Ctr::FailureText(staleFailure));
    const QString note = QStringLiteral("The %1 of an earlier command was cleared before the "
                                        "password was sent.")
                             .arg(codes.join(QStringLiteral(" and the ")));
    q.Log(note);
    q.RecordMinorError(note);
    w.ShowHint(note);
  }
  // The password goes as typed, blanks included.
  q.SendInt(QStringLiteral("EP ") + typed);
  bSent = true;
  const int error = q.ReadStatusByte(4);
  const int failure = error < 0 ? -1 : q.ReadStatusByte(5);
  if (error < 0 || failure < 0) return prNoAnswer;
  if (error != 0 || failure != 0) return prRefused;
  return prOpen;
}

void TPrivilegedSession::Close(bool wait) {
  if (!bSent) return;
  bSent = false;
  TIn_Ctr* q = w.HostLink();
  if (!q || !q->bConnected) return;
  if (wait && !q->bBreak) {
    w.SendAndWait(QStringLiteral("EP"));
    return;
  }
  TLinkUse use(w);
  q->SendInt(QStringLiteral("EP"));
}
