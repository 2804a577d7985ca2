#include "link/privileged_mode.h"

#include "link/in_ctr.h"
#include "link/link_host.h"
#include "platform/prompts.h"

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
  w.sPassword = typed;
  if (!w.HostLink()) return prRefused;
  TLinkUse use(w);
  // The password goes as typed, blanks included.
  w.HostLink()->SendInt(QStringLiteral("EP ") + typed);
  bSent = true;
  const int error = w.HostLink()->ReadStatusByte(4);
  const int failure = w.HostLink()->ReadStatusByte(5);
  if (w.HostLink()->bQueryTimedOut) {
    // No status after "EP": the link gave up; let the closing "EP" and later commands go out.
    w.HostLink()->bBreak = false;
    w.HostLink()->bQueryTimedOut = false;
  }
  // A byte that could not be read (-1) counts as a refusal: nothing privileged follows.
  if (error != 0 || failure != 0) return prRefused;
  return prOpen;
}

void TPrivilegedSession::Close() {
  if (!bSent) return;
  bSent = false;
  if (!w.HostLink()) return;
  TLinkUse use(w);
  w.HostLink()->SendInt(QStringLiteral("EP"));
}
