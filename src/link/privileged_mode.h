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
  enum TResult { prCancelled, prRefused, prOpen };

  explicit TPrivilegedSession(TLinkHost& w) : w(w) {}
  ~TPrivilegedSession() { Close(); }
  TPrivilegedSession(const TPrivilegedSession&) = delete;
  TPrivilegedSession& operator=(const TPrivilegedSession&) = delete;

  // Asks for the password and opens the privileged mode. prCancelled: the dialog was not closed
  // with OK and nothing was sent. prRefused: the controller reported an error or failure code
  // after "EP" (or gave no status), and the caller shows "Invalid password".
  TResult Open();
  // Sends the closing "EP" once when "EP <password>" was sent.
  void Close();
  bool IsOpen() const { return bSent; }

private:
  TLinkHost& w;
  bool bSent = false;
};

namespace PrivilegedText {
inline const char* const InvalidPassword = "Invalid password";
}
