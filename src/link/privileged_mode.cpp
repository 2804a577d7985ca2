/*
 * Opens the controller's password-protected mode for one operation and closes it again. `Open`
 * asks the user for the password and judges the result by two status bytes, while
 * `OpenWithSetting` takes it from a setting and reads no status bytes. Both record in `bSent` only
 * that the line went out, not that it was accepted. `Close` acts on that flag, so a refused or
 * unanswered opening is followed by a closing line too.
 */
#include "link/privileged_mode.h"

#include "link/in_ctr.h"
#include "link/link_host.h"
#include "link/passwords.h"
#include "platform/prompts.h"

#include <QStringList>

namespace {
// A function-local static is built on first use, so a query can be installed without depending on
// the initialization order of other files. It starts empty, which selects the dialog.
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

TIn_Ctr* TPrivilegedSession::Link() const { return host ? host->HostLink() : link; }

TPrivilegedSession::TResult TPrivilegedSession::Open() {
  if (!host) return prCancelled;
  TLinkHost& w = *host;
  QString typed;
  if (!QueryPassword(typed)) return prCancelled;
  w.sPassword = typed;
  if (!w.HostLink()) return prRefused;
  TLinkUse use(w);
  TIn_Ctr& q = *w.HostLink();
  // Codes of earlier commands are read (and so cleared by the controller) first.
  const int staleError = q.ReadStatusByte(4);
  // Byte 5 is not asked for once byte 4 has failed; -1 takes its place, as it does in the second
  // pair of reads after the password.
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
  // The password goes as typed, blanks included; an empty one as "EP " alone.
  bSent = q.SendInt(QStringLiteral("EP ") + typed);
  if (!bSent) return prRefused;
  const int error = q.ReadStatusByte(4);
  const int failure = error < 0 ? -1 : q.ReadStatusByte(5);
  if (error < 0 || failure < 0) return prNoAnswer;
  if (error != 0 || failure != 0) return prRefused;
  return prOpen;
}

bool TPrivilegedSession::OpenForOperation(const std::function<void()>& onRefused) {
  switch (Open()) {
    case prCancelled:
    case prNoAnswer: return false;
    case prRefused:
      if (onRefused) onRefused();
      if (host) host->PasswordRefused();
      return false;
    case prOpen: break;
  }
  return true;
}

bool TPrivilegedSession::OpenWithSetting() {
  TIn_Ctr* q = Link();
  // If a line already went out, this returns true without sending another, so one closing line
  // stays enough.
  if (!q || q->bBreak || bSent) return bSent;
  const QString line = QStringLiteral("EP ") + PrivilegedModePassword();
  if (!host) {
    q->Send(line);
    bSent = q->LastLineSent();
    return bSent;
  }
  TLinkUse use(*host);
  // The hint gets a fixed masked text, not `line`, which holds the password.
  host->ShowSendingHint(QStringLiteral("EP ********"), true);
  bSent = q->SendInt(line);
  host->ShowSendingHint(QStringLiteral("EP ********"), false);
  if (bSent) q->WaitToComplete();
  return bSent;
}

void TPrivilegedSession::Close(bool wait) {
  if (!bSent) return;
  // Cleared before anything is sent, so the destructor's call after an explicit `Close(true)` does
  // nothing.
  bSent = false;
  TIn_Ctr* q = Link();
  // A lost link carries nothing: the next login closes the mode.
  if (!q || !q->bConnected) return;
  // Stopped between the lines: the closing line goes out all the same (the sender leaves every
  // line alone while stopped, so it is written directly).
  if (q->bBreak) {
    if (host) {
      TLinkUse use(*host);
      q->SendInt(QStringLiteral("EP"));
    } else {
      q->SendInt(QStringLiteral("EP"));
    }
    return;
  }
  if (!host) {
    q->Send(QStringLiteral("EP"));
    return;
  }
  if (wait) {
    host->SendAndWait(QStringLiteral("EP"));
    return;
  }
  TLinkUse use(*host);
  q->SendInt(QStringLiteral("EP"));
}
