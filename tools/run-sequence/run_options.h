#pragma once
// The command line of build/run-sequence.
#include <QString>
#include <QStringList>

#include <vector>

#include "platform/prompts.h"

namespace runseq {

// One prepared answer: a box whose text holds `sText` (blanks and line breaks compared as one
// blank, case ignored) is answered with `nButton`.
struct TAnswer {
  QString sText;
  TMsgDlgBtn nButton = mbNone;
};

struct TOptions {
  QString sPort;          // device path of the controller's serial line
  QString sConfig;        // configuration record; empty: the machine's own
  QString sSequence;      // the sequence file
  QString sDataFile;      // the data file to write
  bool bCountDown = true;
  bool bTerminal = true;  // questions without a prepared answer go to the terminal (when it is one)
  std::vector<TAnswer> Answers;
};

// The button named by a word ("Yes", "no", "OK", "Cancel", "Abort", "Retry", "Ignore", "All");
// mbNone for any other word.
TMsgDlgBtn ButtonOf(const QString& word);
QString ButtonName(TMsgDlgBtn button);

// Parses the arguments (without the program name). False with the reason in `error`; `help` is
// set for --help.
bool ParseOptions(const QStringList& args, TOptions& options, QString& error, bool& help);

QString UsageText();

}  // namespace runseq
