#include "console/privileged_mode.h"

#include "console/helmdeck_logic.h"
#include "console/password_prompt.h"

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
  if (!w.QNC) return prRefused;
  THelmdeckLogic::TLinkUse use(w);
  // The password goes as typed, blanks included.
  w.QNC->SendInt(QStringLiteral("EP ") + typed);
  bSent = true;
  const int error = w.QNC->ReadStatusByte(4);
  const int failure = w.QNC->ReadStatusByte(5);
  if (w.QNC->bQueryTimedOut) {
    // No status after "EP": the link gave up; let the closing "EP" and later commands go out.
    w.QNC->bBreak = false;
    w.QNC->bQueryTimedOut = false;
  }
  // A byte that could not be read (-1) counts as a refusal: nothing privileged follows.
  if (error != 0 || failure != 0) return prRefused;
  return prOpen;
}

void TPrivilegedSession::Close() {
  if (!bSent) return;
  bSent = false;
  if (!w.QNC) return;
  THelmdeckLogic::TLinkUse use(w);
  w.QNC->SendInt(QStringLiteral("EP"));
}
