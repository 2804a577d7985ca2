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

class TPrivilegedSession {
public:
  enum TResult { prCancelled, prRefused, prNoAnswer, prOpen };

  explicit TPrivilegedSession(TLinkHost& w) : w(w) {}
  ~TPrivilegedSession() { Close(); }
  TPrivilegedSession(const TPrivilegedSession&) = delete;
  TPrivilegedSession& operator=(const TPrivilegedSession&) = delete;

  // Asks for the password and opens the privileged mode. prCancelled: the dialog was not closed
  // with OK, or the password was empty (after a message), and nothing was sent. prRefused: the
  // controller reported an error or failure code after "EP", and the caller shows "Invalid
  // password". prNoAnswer: the controller did not give its status; the link has given up and
  // the window tells the user when the operation ends (the caller only stops).
  //
  // A code left from an earlier command must not count against the password: the controller
  // clears a code when it is read, so both codes are read before "EP" goes out, and a code found
  // there is named in the hint line and the communication log.
  TResult Open();
  // Sends the closing "EP" once when "EP <password>" was sent; with `wait`, waits until the
  // controller has taken it (unless the link is stopped).
  void Close(bool wait = false);
  bool IsOpen() const { return bSent; }

private:
  TLinkHost& w;
  bool bSent = false;
};

namespace PrivilegedText {
inline const char* const InvalidPassword = "Invalid password";
inline const char* const NoPassword = "No password was entered; nothing was sent to the Quenta.";
}
