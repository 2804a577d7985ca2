/*
 * Forwards each message box, file dialog, text query and beep to the object in `gPrompter`, and
 * gives a fixed answer when none is installed. Messages then yield a button, file dialogs an empty
 * path, the same as a cancel, and text queries false. `AskPassword` tries its own installed
 * function first and falls back to `InputQuery`.
 */
#include "platform/prompts.h"

#include <QCoreApplication>
#include <atomic>
#include <cstdio>

namespace {
// Read without a lock by the helpers, so install it before other threads use them and keep the
// object alive until it is replaced.
TPrompter* gPrompter = nullptr;
std::atomic<int> gBeeps{0};

TMsgDlgBtn FirstButton(TMsgDlgButtons buttons) {
  // Tests bits from the lowest up to `mbAll`, the highest: `mbOKCancel` (4 | 8) gives `mbOK`, and
  // an empty set also ends in `mbOK`.
  for (unsigned b = 1; b <= mbAll; b <<= 1)
    if (buttons & b) return static_cast<TMsgDlgBtn>(b);
  return mbOK;
}
}  // namespace

TPrompter* Prompter() { return gPrompter; }
void SetPrompter(TPrompter* prompter) { gPrompter = prompter; }

TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        TMsgDlgBtn defaultBtn, const QString& caption) {
  if (gPrompter) return gPrompter->Message(text, type, buttons, defaultBtn, caption);
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  return defaultBtn != mbNone ? defaultBtn : FirstButton(buttons);
}

void ShowMessage(const QString& text) { MessageDlg(text, TMsgDlgType::mtCustom, mbOK, mbOK); }
void ShowError(const QString& text) { MessageDlg(text, TMsgDlgType::mtError, mbOK, mbOK); }

QString PromptOpenFile(const QString& title, const QString& initialDir, const QString& filter,
                       const QString& fileName) {
  if (!gPrompter) return QString();
  TFileDialogRequest r;
  r.sTitle = title;
  r.sInitialDir = initialDir;
  r.sFilter = filter;
  r.sFileName = fileName;
  return gPrompter->FileDialog(r);
}

QString PromptSaveFile(const QString& title, const QString& initialDir, const QString& filter,
                       const QString& fileName, const QString& defaultExt) {
  if (!gPrompter) return QString();
  TFileDialogRequest r;
  r.bSave = true;
  r.sTitle = title;
  r.sInitialDir = initialDir;
  r.sFilter = filter;
  r.sFileName = fileName;
  r.sDefaultExt = defaultExt;
  return gPrompter->FileDialog(r);
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value) {
  if (!gPrompter) return false;
  return gPrompter->InputQuery(caption, prompt, value);
}

void MessageBeep() {
  // Counted before the prompter check, so the count rises even with no prompter.
  ++gBeeps;
  if (gPrompter) gPrompter->Beep();
}

int BeepCount() { return gBeeps.load(); }

namespace {
TPasswordAsker& PasswordAsker() {
  // Constructed on first use, so it is ready even for a call made during static initialization.
  static TPasswordAsker asker;
  return asker;
}
}  // namespace

void SetPasswordAsker(TPasswordAsker asker) { PasswordAsker() = std::move(asker); }

bool AskPassword(QString& password) {
  password.clear();
  if (PasswordAsker()) return PasswordAsker()(password);
  // A separate string keeps `password` empty if the query is cancelled after text was written.
  QString typed;
  if (!InputQuery(QStringLiteral("Password Dialog"), QStringLiteral("Enter password:"), typed))
    return false;
  password = typed;
  return true;
}
