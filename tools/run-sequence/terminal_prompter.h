#pragma once
// The run's questions on a terminal: every box is written out; a prepared answer (--answer)
// answers it, otherwise a terminal is asked; without either the box gets the safe answer: Cancel
// where it has one, else its own default when it names one, else No. Boxes with one button are
// only written. A stop request (the stop pipe becoming readable) while a question waits answers
// it the safe way. A line already waiting when a question is asked was typed ahead (for the shell,
// after this program): it is left unread and the question gets the safe answer.
#include <QString>

#include <functional>
#include <vector>

#include "platform/prompts.h"
#include "run-sequence/run_options.h"

namespace runseq {

class TTerminalPrompter : public TPrompter {
public:
  TTerminalPrompter(std::vector<TAnswer> answers, bool terminal);

  TModalResult Message(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                       TMsgDlgBtn defaultBtn, const QString& caption) override;
  QString FileDialog(const TFileDialogRequest& request) override;
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;

  // The answer a box gets without a prepared one and without a terminal.
  static TMsgDlgBtn SafeAnswer(TMsgDlgButtons buttons, TMsgDlgBtn defaultBtn);
  // The text compared with prepared answers: blanks and line breaks as one blank, lower case.
  static QString Flat(const QString& text);
  // True when the terminal `fd` already holds a line before anything asked for it: typed ahead
  // for the shell, not an answer. False for anything but a terminal.
  static bool TypedAhead(int fd);

  // Where the boxes are written (standard output unless set).
  std::function<void(const QString& text)> Out;
  int nInputFd = 0;      // where a terminal's answer is read
  int nStopFd = -1;      // readable when the user asked to stop
  bool bInteractive;     // a terminal answers
  int nAsked = 0;        // boxes written

private:
  std::vector<TAnswer> Answers;
  TModalResult Ask(TMsgDlgButtons buttons, TMsgDlgBtn fallback);
};

}  // namespace runseq
