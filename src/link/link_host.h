#pragma once
// What the protocol pieces above the plain link (the head driver board's pass-through, the
// privileged-mode session) need of the window that owns the link: the link itself, a mark that
// one of the window's own link operations runs (so the status poll keeps out of it), the
// window's sending helpers, its pass-through buffers and the typed password. The main window's
// logic implements it; tests may implement it around a bare link.
#include <QString>

#include <array>
#include <cstdint>

class TIn_Ctr;

class TLinkHost {
public:
  virtual ~TLinkHost() = default;

  // The open link, or nullptr before connecting and after closing.
  virtual TIn_Ctr* HostLink() = 0;
  // Start and end of one of the window's own link operations (they nest).
  virtual void BeginLinkUse() = 0;
  virtual void EndLinkUse() = 0;
  // Sends a line and waits until the controller has finished it; nothing while `bBreak`.
  virtual void SendAndWait(const QString& s) = 0;
  // One pass-through transaction ("SP cmd" and data bytes 1..n-2 of `SpiTxBuf`, c reply values
  // into `SpiRxBuf`). True on FAILURE, after the window has shown the error.
  virtual bool SpiCommand(int cmd, int n, int c) = 0;
  // Shows `hint` in the hint line with the wait cursor (busy) or clears the wait cursor.
  virtual void ShowSendingHint(const QString& hint, bool busy) = 0;
  // Shows a text in the hint line.
  virtual void ShowHint(const QString& text) {}
  // The window's one reaction to a privileged-mode password the controller refused.
  virtual void PasswordRefused() {}

  std::array<uint8_t, 64> SpiRxBuf{}, SpiTxBuf{};
  // The password the user typed last for the privileged mode (never shown or logged).
  QString sPassword;
};

// Marks one of the host's own link operations for its lifetime.
class TLinkUse {
public:
  explicit TLinkUse(TLinkHost& h) : h(h) { h.BeginLinkUse(); }
  ~TLinkUse() { h.EndLinkUse(); }
  TLinkUse(const TLinkUse&) = delete;
  TLinkUse& operator=(const TLinkUse&) = delete;

private:
  TLinkHost& h;
};
