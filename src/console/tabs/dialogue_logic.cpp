/*
 * Sends typed command lines to the controller and keeps a masked record of them for display. The
 * object registers itself with the window when constructed, and clearing the screens also empties
 * the window's reply log.
 */
#include "console/tabs/dialogue_logic.h"

#include "console/tabs/services_logic.h"

TDialogueLogic::TDialogueLogic(THelmdeckLogic& w) : w(w) {
  w.SetTab(THelmdeckTabId::Dialogue, this);
}

TDialogueLogic::~TDialogueLogic() {
  // Another object may have taken the slot meanwhile, and its registration must survive.
  if (w.Tab(THelmdeckTabId::Dialogue) == this) w.SetTab(THelmdeckTabId::Dialogue, nullptr);
}

void TDialogueLogic::QNInputKeyDownn() {
  if (sInput.isEmpty() || !w.QNC || w.RefusedWhileUploading()) return;
  QString msg;
  if (!CheckCommandLine(sInput, &msg)) {
    ShowError(msg);
    return;
  }
  memInput << TIn_Ctr::MaskSecrets(sInput);  // a typed password never shows
  w.QNC->SendInt(sInput);
  sInput.clear();
  w.NotifyChanged();
}

void TDialogueLogic::ClearScreens() {
  memInput.clear();
  w.memOutput.Clear();
  sInput.clear();
  bFocusInput = true;
  w.NotifyChanged();
}

void TDialogueLogic::Entered() {
  bFocusInput = true;
  w.NotifyChanged();
}
