/*
 * Gets a password from the dialog or an input query, clearing the caller's string first so a
 * cancelled query leaves it empty.
 */
#include "console/password_prompt.h"

#include "console/passw.h"
#include "platform/prompts.h"

bool AskPassword(QString& password) {
  password.clear();
  if (PasswordDlg) return PasswordDlg->Execute(password);
  QString typed;
  if (!InputQuery(QStringLiteral("Password Dialog"), QStringLiteral("Enter password:"), typed))
    return false;
  password = typed;
  return true;
}
