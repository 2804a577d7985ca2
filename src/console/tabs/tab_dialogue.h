#pragma once
// The "Dialogue" tab of the main window: "Commands to Quenta" (`memInput`) with the input line
// `txtQNInput`, and "Output from Quenta" (`memOutput`).
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class THelmdeckLogic;
class TDialogueLogic;

class TDialogueTab : public QWidget {
  Q_OBJECT
public:
  TDialogueTab(THelmdeckLogic& logic, TDialogueLogic& dialogue, QWidget* parent = nullptr);
  void Refresh();

  QPlainTextEdit* memInput = nullptr;
  QPlainTextEdit* memOutput = nullptr;
  QLineEdit* txtQNInput = nullptr;
  QPushButton* btnClear = nullptr;

private:
  THelmdeckLogic& logic;
  TDialogueLogic& dialogue;
};
