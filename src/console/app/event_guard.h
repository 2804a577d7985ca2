#pragma once
// No exception out of an event handler ends the console. Every event the application delivers
// goes through `EventGuard::Dispatch`: an exception that leaves the handler (a std::exception
// such as std::bad_alloc, or anything else) is caught there, written to the program's log as an
// error whatever the logging switch says, and handed to the reaction start-up installed (the main
// window's `HandlerFailed`: the operation in progress stopped, the user told, the reader made
// safe). The event counts as not handled and the event loop goes on.
#include <QApplication>
#include <QString>

#include <functional>

class QEvent;
class QObject;

namespace EventGuard {

// What the console does once a handler failed; `what` names the exception. Without one the
// user is told through the prompter.
void SetReaction(std::function<void(const QString& what)> reaction);
// Runs `dispatch` (the application's own delivery of `event` to `receiver`); returns its result,
// or false after an exception it threw was caught and handled as above.
bool Dispatch(QObject* receiver, QEvent* event, const std::function<bool()>& dispatch);
// Handlers that failed since the program started.
int Failures();

}  // namespace EventGuard

// The console's application: every event through `EventGuard::Dispatch`.
class THelmdeckApplication : public QApplication {
public:
  THelmdeckApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};
