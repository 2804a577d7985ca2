/*
 * Turns the command line into a TOptions and maps button words to button values and back through
 * one table. ParseOptions walks the arguments once, storing each option as it is met and
 * collecting the rest as file names, so options and files may be mixed. What must be present is
 * checked only after the walk. The terminal prompter uses the same button names for what it shows
 * and accepts.
 */
#include "run-sequence/run_options.h"

#include <QFileInfo>

namespace runseq {

namespace {

struct TButtonName {
  TMsgDlgBtn button;
  const char* name;
};
// Both lookups below read this table: a button without a row has no word for --answer and an empty
// name on the display.
constexpr TButtonName kButtons[] = {
    {mbYes, "Yes"},     {mbNo, "No"},     {mbOK, "OK"},         {mbCancel, "Cancel"},
    {mbAbort, "Abort"}, {mbRetry, "Retry"}, {mbIgnore, "Ignore"}, {mbAll, "All"},
};

}  // namespace

// Only whole words match, so "y" gives mbNone here; the prompter expands a typed abbreviation to
// the full name before it calls this.
TMsgDlgBtn ButtonOf(const QString& word) {
  for (const TButtonName& b : kButtons)
    if (word.compare(QLatin1String(b.name), Qt::CaseInsensitive) == 0) return b.button;
  return mbNone;
}

// Expects a single button; a combination of several equals no row and gives an empty string.
QString ButtonName(TMsgDlgBtn button) {
  for (const TButtonName& b : kButtons)
    if (b.button == button) return QLatin1String(b.name);
  return QString();
}

QString UsageText() {
  return QStringLiteral(
      "usage: run-sequence --port PATH [options] SEQFILE DATAFILE\n"
      "Checks the sequence against the reader on PATH, counts down and runs it, writing its\n"
      "records to DATAFILE (\".binx\"). The run display goes to standard output, line by line.\n"
      "Ctrl+C stops the run (the reader is left safe and the records taken are kept); so do a\n"
      "kill (SIGTERM) and a closed terminal (SIGHUP). A display that goes away (a pager that\n"
      "ends) stops the display, not the run. Under nohup a closed terminal does not stop it.\n"
      "  --port PATH            the controller's serial line (a device, e.g. /dev/pts/3)\n"
      "  --config FILE          the configuration record (default: the machine's Tovix.cfg)\n"
      "  --no-countdown         start at once after the checks\n"
      "  --answer TEXT=BUTTON   answer a question whose text holds TEXT with BUTTON\n"
      "                         (Yes, No, OK, Cancel, ...); may be given more than once\n"
      "  --no-terminal          never ask on the terminal\n"
      "Questions without an answer are asked on the terminal; without a terminal they get\n"
      "Cancel where the box has it, else the box's own default when it names one, else No:\n"
      "never an answer that changes the controller's settings.\n"
      "Exit status: 0 the run completed, 1 the start was refused, 2 wrong arguments,\n"
      "3 stopped by the user, 4 stopped by a run-time failure (records that could not be\n"
      "written to DATAFILE are kept in a rescue file as they are measured: beside DATAFILE,\n"
      "else in the user's data folder ~/.local/share/Helmdeck, else in the temporary folder;\n"
      "a run whose records no file takes stops).\n");
}

// Fields are written as they are parsed, so after a false return `o` may be partly filled. With
// `help` set the result is true although the port and files were never checked: the caller must
// test `help` before it uses the options.
bool ParseOptions(const QStringList& args, TOptions& o, QString& error, bool& help) {
  help = false;
  QStringList files;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // Moves `i` on to the value, so the loop does not parse it again. `a` still refers to the
    // option itself, which the error text needs.
    const auto value = [&](QString& out) {
      if (i + 1 >= args.size()) {
        error = a + QStringLiteral(" needs a value");
        return false;
      }
      out = args[++i];
      return true;
    };
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      help = true;
      return true;
    } else if (a == QLatin1String("--port")) {
      if (!value(o.sPort)) return false;
    } else if (a == QLatin1String("--config")) {
      if (!value(o.sConfig)) return false;
    } else if (a == QLatin1String("--no-countdown")) {
      o.bCountDown = false;
    } else if (a == QLatin1String("--no-terminal")) {
      o.bTerminal = false;
    } else if (a == QLatin1String("--answer")) {
      QString v;
      if (!value(v)) return false;
      // The last "=" separates, so TEXT may hold one itself: "a=b=Yes" gives the text "a=b" and
      // the button Yes.
      const qsizetype eq = v.lastIndexOf(QLatin1Char('='));
      const TMsgDlgBtn b = eq > 0 ? ButtonOf(v.mid(eq + 1).trimmed()) : mbNone;
      // A blank TEXT is refused because an empty string is contained in every box's text and would
      // answer every question.
      if (eq <= 0 || v.left(eq).trimmed().isEmpty() || b == mbNone) {
        error = QStringLiteral("--answer wants TEXT=BUTTON (Yes, No, OK, Cancel, Abort, Retry, Ignore, All): ") + v;
        return false;
      }
      // Order matters: the prompter tries the answers in the order given.
      o.Answers.push_back({v.left(eq).trimmed(), b});
    } else if (a.startsWith(QLatin1String("--"))) {
      error = QStringLiteral("unknown option ") + a;
      return false;
    } else {
      // Only a leading "--" marks an unknown option; "-x" is counted as a file name.
      files << a;
    }
  }
  if (o.sPort.isEmpty()) {
    error = QStringLiteral("--port PATH is missing");
    return false;
  }
  if (files.size() != 2) {
    error = QStringLiteral("a sequence file and a data file are needed");
    return false;
  }
  o.sSequence = files[0];
  o.sDataFile = files[1];
  // An empty name would write a hidden ".binx" in the working folder.
  if (o.sDataFile.trimmed().isEmpty()) {
    error = QStringLiteral("the data file name is empty");
    return false;
  }
  // The base name runs up to the last dot: "run.1.binx" gives "run.1", while "out/.binx" and
  // "out/" give nothing and are refused.
  if (QFileInfo(o.sDataFile).completeBaseName().isEmpty()) {
    error = QStringLiteral("the data file name \"%1\" has no name before its extension").arg(o.sDataFile);
    return false;
  }
  return true;
}

}  // namespace runseq
