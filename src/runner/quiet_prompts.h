#pragma once
// Message boxes turned into text for the length of a scope: while a run goes on unattended, a
// box that a lower layer would show (a data file that cannot be written) must not stop it. The
// messages are kept, answered with their default button, and the prompter in place before comes
// back when the scope ends. File dialogs are cancelled; input queries too.
#include <QString>
#include <QStringList>

#include "platform/prompts.h"

class TQuietPrompts : public TPrompter {
public:
  TQuietPrompts() : pPrevious(Prompter()) { SetPrompter(this); }
  ~TQuietPrompts() override { SetPrompter(pPrevious); }
  TQuietPrompts(const TQuietPrompts&) = delete;
  TQuietPrompts& operator=(const TQuietPrompts&) = delete;

  TModalResult Message(const QString& text, TMsgDlgType, TMsgDlgButtons buttons,
                       TMsgDlgBtn defaultBtn, const QString&) override {
    Messages << text;
    if (defaultBtn != mbNone) return defaultBtn;
    for (unsigned b = 1; b != 0 && b <= mbAll; b <<= 1)
      if (buttons & b) return b;
    return mrNone;
  }
  QString FileDialog(const TFileDialogRequest&) override { return QString(); }
  bool InputQuery(const QString&, const QString&, QString&) override { return false; }

  // `lead`, followed by ": " and the messages kept (when there are any).
  QString Text(const QString& lead) const {
    return Messages.isEmpty() ? lead : lead + QStringLiteral(": ") + Messages.join(QStringLiteral("; "));
  }

  QStringList Messages;

private:
  TPrompter* pPrevious;
};
