#pragma once
// The "Dialogue" tab of the main window without widgets: typed lines go to the controller as
// they are ("Commands to Quenta", `memInput`); while the tab is active the link writes every reply
// line into `memOutput` ("Output from Quenta").
#include <QString>
#include <QStringList>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/tab_logic.h"

class TDialogueLogic : public THelmdeckTabLogic {
public:
  explicit TDialogueLogic(THelmdeckLogic& w);
  ~TDialogueLogic() override;

  // Enter in the input line `txtQNInput`: a non-empty line is added to `memInput`, sent and the
  // line emptied. A line that may not go to the controller gets a message and stays.
  void QNInputKeyDownn();
  // "&Clear Dialogue screens".
  void ClearScreens();
  // The tab entered (by a click, a key or the wheel): the input line takes the focus, so that a
  // line typed at once goes to the controller.
  void Entered() override;

  QString sInput;        // txtQNInput
  QStringList memInput;  // the lines sent
  bool bFocusInput = false;  // the widget puts the focus on the input line and clears this

private:
  THelmdeckLogic& w;
};
