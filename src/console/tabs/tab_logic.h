#pragma once
// The base of every tab's logic: the hooks through which the main window's logic
// (`THelmdeckLogic`, console/main_window/helmdeck_logic.h) lets a tab do its own part of the
// window's creation, showing, connection, busy switch and closing. The tabs of the services,
// dialogue, reader settings, pulse option, linearisation, dead time, driver board and basic
// calibration register their logic with the window (`THelmdeckLogic::SetTab`) and override the
// hooks they need; the others do nothing.

// Hooks of one tab of the page control.
class THelmdeckTabLogic {
public:
  virtual ~THelmdeckTabLogic() = default;
  // Window creation, after the window's own steps.
  virtual void Created() {}
  // Window shown, after the head type has been applied.
  virtual void Shown() {}
  // After a successful login, once the version-dependent features are set (reader settings read
  // their parameters here).
  virtual void Connected() {}
  virtual void Disconnected() {}
  // The tab became the active tab.
  virtual void Entered() {}
  // `Complete` switched the busy state.
  virtual void BusyChanged(bool busy) {}
  // The window is closing: an operation of this tab that has a stop of its own is stopped with
  // it (true); false when none of this tab's operations runs.
  virtual bool StopForClose() { return false; }
  // The controller refused the privileged-mode password typed for an operation of any tab.
  virtual void PasswordRefused() {}
};
