/*
 * Registers a callback that looks up PasswordDlg at each request, so the dialog may come or go
 * after installation.
 */
#include "widgets/password_prompt.h"

#include "platform/prompts.h"
#include "widgets/passw.h"

void InstallPasswordDialog() {
  SetPasswordAsker([](QString& password) {
    if (PasswordDlg) return PasswordDlg->Execute(password);
    QString typed;
    if (!InputQuery(QStringLiteral("Password Dialog"), QStringLiteral("Enter password:"), typed))
      return false;
    password = typed;
    return true;
  });
}
