#pragma once
// The controller's privileged mode as the main window's tabs use it: the password dialog asks
// for the password, "EP " followed by it opens the mode, status bytes 4 and 5 tell whether the
// controller took it, and "EP" closes the mode again when the session object goes, on every way
// out of the operation (done, refused, stopped, failed).
//
// The typed password is kept in the window's `sPassword` only; it is never shown or written to a
// log (the link masks the "EP" line in its logs).
#include <QString>

#include <functional>

class TLinkHost;

// Asks for a password (`AskPassword`: the program's password dialog); false when it was not closed with OK.
// Tests (and the screenshots) may answer it directly with `SetPasswordQuery`.
bool QueryPassword(QString& password);
using TPasswordQuery = std::function<bool(QString& password)>;
// Installs the function that asks for passwords (an empty function restores the dialog).
void SetPasswordQuery(TPasswordQuery query);

class TIn_Ctr;

// One opening of the privileged mode, closed again ("EP") when the object goes, on every way out
// of the operation: done, refused, failed, an exception, and a stop (`bBreak`) that arrives
// between its lines, for which the closing line still goes out. A link lost meanwhile cannot
// carry it: the next connection's login closes the mode (`TIn_Ctr::Login`).
class TPrivilegedSession {
public:
  enum TResult { prCancelled, prRefused, prNoAnswer, prOpen };

  // An operation of the main window: its link, its link-use mark and its sending helpers.
  explicit TPrivilegedSession(TLinkHost& w) : host(&w) {}
  // An operation on a bare link (the run's checks).
  explicit TPrivilegedSession(TIn_Ctr& link) : link(&link) {}
  ~TPrivilegedSession() { Close(); }
  TPrivilegedSession(const TPrivilegedSession&) = delete;
  TPrivilegedSession& operator=(const TPrivilegedSession&) = delete;

  // Asks for the password (a window's operation only) and opens the privileged mode.
  // prCancelled: the dialog was not closed with OK, and nothing was sent. An empty password is
  // sent as "EP " with nothing after it. prRefused: the controller reported an error or failure
  // code after "EP", and the caller shows "Invalid password". prNoAnswer: the controller did not
  // give its status; the link has given up and the window tells the user when the operation ends
  // (the caller only stops).
  //
  // A code left from an earlier command must not count against the password: the controller
  // clears a code when it is read, so both codes are read before "EP" goes out, and a code found
  // there is named in the hint line and the communication log.
  TResult Open();
  // `Open` as every operation of a window's tab uses it: true when the mode is open and the
  // operation goes on; false when it ends. A refused password gets the window's one reaction
  // (`TLinkHost::PasswordRefused`), after `onRefused` when one is given; a cancelled dialog and a
  // controller that did not answer end the operation without more (the window tells of the
  // latter when the operation ends).
  bool OpenForOperation(const std::function<void()>& onRefused = {});
  // Opens the privileged mode with the privileged-mode password setting (the head driver board,
  // the run's carousel change). A window's operation shows "EP ********" in the hint line and
  // waits until the controller has taken the line; on a bare link the line goes through the
  // command sender (its log shows it masked) without a wait. Nothing is sent while the link is
  // stopped: false then.
  bool OpenWithSetting();
  // Sends the closing "EP" once when "EP <password>" was sent; with `wait`, waits until the
  // controller has taken it (unless the link is stopped).
  void Close(bool wait = false);
  bool IsOpen() const { return bSent; }

private:
  TIn_Ctr* Link() const;
  TLinkHost* host = nullptr;
  TIn_Ctr* link = nullptr;
  bool bSent = false;
};

namespace PrivilegedText {
inline const char* const InvalidPassword = "Invalid password";
}
