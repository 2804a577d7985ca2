/*
 * Shows the dialogue with the controller in two read-only panes above an input line. The panes are
 * fed in different ways: `Refresh` copies the commands from `TDialogueLogic`, while replies are
 * appended directly through callbacks on the `memOutput` of `THelmdeckLogic`.
 */
#include "console/tabs/tab_dialogue.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "console/tabs/dialogue_logic.h"
#include "console/main_window/helmdeck_logic.h"

TDialogueTab::TDialogueTab(THelmdeckLogic& logic, TDialogueLogic& dialogue, QWidget* parent)
    : QWidget(parent), logic(logic), dialogue(dialogue) {
  setObjectName("tabDialogue");
  auto* g = new QGridLayout(this);
  g->addWidget(new QLabel("Commands to Quenta", this), 0, 0);
  g->addWidget(new QLabel("Output from Quenta", this), 0, 1);
  memInput = new QPlainTextEdit(this);
  memInput->setObjectName("memInput");
  memInput->setReadOnly(true);
  memOutput = new QPlainTextEdit(this);
  memOutput->setObjectName("memOutput");
  memOutput->setReadOnly(true);
  g->addWidget(memInput, 1, 0);
  g->addWidget(memOutput, 1, 1, 2, 1);
  txtQNInput = new QLineEdit(this);
  txtQNInput->setObjectName("txtQNInput");
  g->addWidget(txtQNInput, 2, 0);
  btnClear = new QPushButton("&Clear Dialogue screens", this);
  btnClear->setObjectName("btnClearDialogue");
  g->addWidget(btnClear, 3, 0, 1, 2);

  TDialogueLogic* d = &dialogue;
  // Each edit is stored at once, so `sInput` already holds the full line when Return calls
  // `QNInputKeyDownn`, which gets no text passed.
  connect(txtQNInput, &QLineEdit::textEdited, this, [d](const QString& t) { d->sInput = t; });
  connect(txtQNInput, &QLineEdit::returnPressed, this, [d] { d->QNInputKeyDownn(); });
  connect(btnClear, &QPushButton::clicked, this, [d] { d->ClearScreens(); });
  // Replies arrive line by line: appended as they come.
  logic.memOutput.OnAdd = [this](const QString& line) { memOutput->appendPlainText(line); };
  // Acts only on an emptied list; added lines have already come through `OnAdd`.
  logic.memOutput.OnChange = [this] {
    if (this->logic.memOutput.Count() == 0) memOutput->clear();
  };
}

void TDialogueTab::Refresh() {
  const QString input = dialogue.memInput.join('\n');
  // `setPlainText` resets the cursor and the scroll position, so it is skipped while the text is
  // the same.
  if (memInput->toPlainText() != input) memInput->setPlainText(input);
  if (txtQNInput->text() != dialogue.sInput) {
    QSignalBlocker block(txtQNInput);
    txtQNInput->setText(dialogue.sInput);
  }
  if (dialogue.bFocusInput) {
    // The request is used up here; left set, it would pull the focus back to the input line on
    // each refresh.
    dialogue.bFocusInput = false;
    txtQNInput->setFocus();
  }
}
