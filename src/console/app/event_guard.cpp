/*
 * Catches what event handlers throw and turns it into a log line and a reaction.
 * THelmdeckApplication::notify passes each delivery through Dispatch, which names the exception
 * and hands it to GuardHandleFailure. The failure count, the installed reaction and the flag that
 * marks a running reaction are shared by the whole process.
 */
#include "console/app/event_guard.h"

#include <QEvent>
#include <QObject>

#include <exception>
#include <new>
#include <spdlog/logger.h>

#include "link/log.h"
#include "platform/prompts.h"

namespace {

// A static inside the function is built on first use, so a reaction can be installed at any point
// of start-up.
std::function<void(const QString&)>& GuardReaction() {
  static std::function<void(const QString&)> reaction;
  return reaction;
}
int nGuardFailures = 0;
bool bGuardReacting = false;

QString GuardReceiverName(QObject* receiver) {
  if (!receiver) return QStringLiteral("(none)");
  const QString name = receiver->objectName();
  return QString::fromLatin1(receiver->metaObject()->className()) +
         (name.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(name));
}

// Counts and logs before reacting, so the record exists even if the reaction fails. A missing
// event is logged as type -1.
void GuardHandleFailure(QObject* receiver, QEvent* event, const QString& what) {
  ++nGuardFailures;
  const QString where = QStringLiteral("%1, event %2").arg(GuardReceiverName(receiver)).arg(event ? int(event->type()) : -1);
  DefaultLogger()->error("[EventGuard.Dispatch] {} (in {})", what.toStdString(), where.toStdString());
  // A failure inside the reaction itself (its box, its lines) is only logged.
  if (bGuardReacting) return;
  // A reaction that shows a box can deliver further events; the flag keeps a failure among them
  // from starting another reaction.
  bGuardReacting = true;
  try {
    if (GuardReaction())
      GuardReaction()(what);
    else
      ShowError(QStringLiteral("The last action ended with an internal error: %1.").arg(what));
  } catch (...) {
    DefaultLogger()->error("[EventGuard.Dispatch] the reaction to the error failed too");
  }
  // Reached after success and after a caught failure alike, so the next error gets its reaction
  // again.
  bGuardReacting = false;
}

}  // namespace

namespace EventGuard {

void SetReaction(std::function<void(const QString& what)> reaction) { GuardReaction() = std::move(reaction); }

int Failures() { return nGuardFailures; }

bool Dispatch(QObject* receiver, QEvent* event, const std::function<bool()>& dispatch) {
  try {
    return dispatch();
  } catch (const std::bad_alloc&) {
    // Must precede std::exception, its base class, which would otherwise catch it.
    GuardHandleFailure(receiver, event, QStringLiteral("out of memory (std::bad_alloc)"));
  } catch (const std::exception& e) {
    GuardHandleFailure(receiver, event, QString::fromLocal8Bit(e.what()));
  } catch (...) {
    GuardHandleFailure(receiver, event, QStringLiteral("an unknown exception"));
  }
  return false;
}

}  // namespace EventGuard

bool THelmdeckApplication::notify(QObject* receiver, QEvent* event) {
  return EventGuard::Dispatch(receiver, event, [&] { return QApplication::notify(receiver, event); });
}
