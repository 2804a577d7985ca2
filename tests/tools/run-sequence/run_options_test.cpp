// The command line of run-sequence and the way it answers the run's questions.
#include "run-sequence/run_options.h"
#include "run-sequence/terminal_prompter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace runseq;

namespace {

// Options and file names may come in any order: --config stands after both files here, and the
// bare words are taken by position, the sequence first and the data file second. An answer splits
// at its equals sign into a text and a button, with blanks around either part dropped and the
// button's case ignored, so "aluminium = no" gives "aluminium" and mbNo.
TEST(RunOptions, ParsesTheCommandLine) {
  TOptions o;
  QString error;
  bool help = false;
  ASSERT_TRUE(ParseOptions({"--port", "/dev/pts/9", "--no-countdown", "--answer", "alter the Quenta=Yes",
                            "--answer", "aluminium = no", "a.SEQ", "out.binx", "--config", "r.cfg"},
                           o, error, help))
      << error.toStdString();
  EXPECT_FALSE(help);
  EXPECT_EQ(o.sPort, "/dev/pts/9");
  EXPECT_EQ(o.sConfig, "r.cfg");
  EXPECT_EQ(o.sSequence, "a.SEQ");
  EXPECT_EQ(o.sDataFile, "out.binx");
  EXPECT_FALSE(o.bCountDown);
  // No --no-terminal was given, so the terminal stays in use.
  EXPECT_TRUE(o.bTerminal);
  // The size is asserted, not just expected, because the lines below index both answers.
  ASSERT_EQ(o.Answers.size(), size_t(2));
  EXPECT_EQ(o.Answers[0].sText, "alter the Quenta");
  EXPECT_EQ(o.Answers[0].nButton, mbYes);
  EXPECT_EQ(o.Answers[1].sText, "aluminium");
  EXPECT_EQ(o.Answers[1].nButton, mbNo);

  // Help alone parses without a port or files. The options object is reused from above, so only
  // the help flag tells anything here.
  ASSERT_TRUE(ParseOptions({"--help"}, o, error, help));
  EXPECT_TRUE(help);

  struct TBad {
    QStringList args;
    const char* error;
  };
  // Each row breaks one rule and is otherwise complete, so that the error can only come from that
  // rule. One file name and three are refused with the same words.
  const TBad bad[] = {
      {{"a.SEQ", "b.binx"}, "--port PATH is missing"},
      {{"--port", "p", "a.SEQ"}, "a sequence file and a data file are needed"},
      {{"--port", "p", "a", "b", "c"}, "a sequence file and a data file are needed"},
      {{"--port"}, "--port needs a value"},
      {{"--port", "p", "--answer", "text", "a", "b"}, "--answer wants TEXT=BUTTON"},
      {{"--port", "p", "--answer", "text=Maybe", "a", "b"}, "--answer wants TEXT=BUTTON"},
      {{"--port", "p", "--answer", "=Yes", "a", "b"}, "--answer wants TEXT=BUTTON"},
      {{"--port", "p", "--fast", "a", "b"}, "unknown option --fast"},
  };
  for (const TBad& b : bad) {
    // Fresh options for each row: a port or file kept from an earlier row could hide that this one
    // lacks it.
    TOptions x;
    EXPECT_FALSE(ParseOptions(b.args, x, error, help)) << b.args.join(' ').toStdString();
    EXPECT_TRUE(error.startsWith(b.error)) << error.toStdString();
  }
}

// Cancel wins wherever the box has it, even over a default of Yes. A Yes/No box follows its
// default and gives No when it has none, and a box with one button gives that button.
TEST(RunQuestions, TheSafeAnswerNeverTakesTheChangingDefault) {
  struct TCase {
    TMsgDlgButtons buttons;
    TMsgDlgBtn def;
    TMsgDlgBtn answer;
  };
  const TCase cases[] = {
      {mbYesNoCancel, mbNone, mbCancel},  // "alter the Quenta setting, or cancel the run?"
      {mbYesNoCancel, mbYes, mbCancel},
      {mbYesNo, mbNo, mbNo},               // "Caution: the light from the bleaching source ..."
      {mbYesNo, mbYes, mbYes},
      {mbYesNo, mbNone, mbNo},
      {mbOK, mbNone, mbOK},
      {mbCancel, mbNone, mbCancel},
      {mbOKCancel, mbOK, mbCancel},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TTerminalPrompter::SafeAnswer(c.buttons, c.def), c.answer) << c.buttons << " " << c.def;
}

class Prompter : public ::testing::Test {
protected:
  TTerminalPrompter Make(std::vector<TAnswer> answers, bool terminal) {
    TTerminalPrompter p(std::move(answers), terminal);
    // The lambda holds the fixture, not the local prompter, so it stays valid when the prompter is
    // returned by value.
    p.Out = [this](const QString& t) { shown += t; };
    return p;
  }
  // Gathers the output of all questions in a test and is not cleared between them, so counts cover
  // everything shown so far.
  QString shown;
};

// The prepared text matches although its case differs and the message breaks the line inside it
// ("alter the\nQuenta setting").
TEST_F(Prompter, PreparedAnswersMatchTheTextLoosely) {
  TTerminalPrompter p = Make({{"alter the quenta setting", mbYes}, {"aluminium", mbOK}}, false);
  const QString carousel =
      "The Quenta is set up for a carousel with 48 positions,\nbut it appears that the carousel which is in "
      "the reader\nhas 24 positions. Do you want to alter the\nQuenta setting, or cancel the run?";
  EXPECT_EQ(p.Message(carousel, TMsgDlgType::mtError, mbYesNoCancel, mbNone, QString()), TModalResult(mbYes));
  EXPECT_TRUE(shown.contains("has 24 positions")) << shown.toStdString();
  // A prepared answer that is no button of the box is not taken: the safe answer is.
  EXPECT_EQ(p.Message("Temperature in sequence above 500°C\nDo you use aluminium disks ?",
                      TMsgDlgType::mtConfirmation, mbYesNo, mbNone, QString()),
            TModalResult(mbNo));
  // No prepared answer, no terminal.
  EXPECT_EQ(p.Message("Both POSL and CW-OSL boards are used in the sequence.", TMsgDlgType::mtConfirmation,
                      mbYesNo, mbNo, QString()),
            TModalResult(mbNo));
  // Questions answered without a prepared text are counted too.
  EXPECT_EQ(p.nAsked, 3);
  QString value = "x";
  EXPECT_FALSE(p.InputQuery("Password Dialog", "Enter password:", value));
  EXPECT_TRUE(p.FileDialog({}).isEmpty());
}

// Pipes take the place of the keyboard and the stop signal. The four lines written serve three
// questions in order: "maybe" and "y" the first, the empty line the second, "no" the third.
TEST_F(Prompter, ATerminalAnswersAndAStopGivesTheSafeAnswer) {
  int in[2], stop[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe2(stop, O_NONBLOCK), 0);
  TTerminalPrompter p = Make({}, true);
  p.nInputFd = in[0];
  p.nStopFd = stop[0];
  // A word that names no button is asked again; "y" is Yes.
  ASSERT_EQ(write(in[1], "maybe\ny\n\nno\n", 12), 12);
  EXPECT_EQ(p.Message("Continue?", TMsgDlgType::mtWarning, mbYesNo, mbNone, QString()), TModalResult(mbYes));
  EXPECT_EQ(shown.count("Answer Yes/No (Enter: No): "), 2) << shown.toStdString();
  // An empty line is the safe answer.
  EXPECT_EQ(p.Message("Continue?", TMsgDlgType::mtWarning, mbYesNoCancel, mbNone, QString()),
            TModalResult(mbCancel));
  // The typed "no" beats the default Yes, which an empty line would have given.
  EXPECT_EQ(p.Message("Continue?", TMsgDlgType::mtWarning, mbYesNo, mbYes, QString()), TModalResult(mbNo));
  // One button: written, not asked.
  EXPECT_EQ(p.Message("Done.", TMsgDlgType::mtInformation, mbOK, mbNone, QString()), TModalResult(mbOK));
  // A stop while the question waits.
  ASSERT_EQ(write(stop[1], "s", 1), 1);
  // The input is used up but still open, so only the stop byte can end this wait.
  EXPECT_EQ(p.Message("Stop Sequence?", TMsgDlgType::mtError, mbYesNo, mbNone, QString()), TModalResult(mbNo));
  EXPECT_TRUE(shown.endsWith("[No] (stop requested)\n")) << shown.toStdString();
  // The end of the input: safe answers from then on, without asking.
  ::close(in[1]);
  ::close(stop[1]);
  char c;
  // Drains what is left of the stop byte; the write end is closed, so the read then gives 0 and
  // the loop ends.
  while (read(stop[0], &c, 1) > 0) {
  }
  p.nStopFd = -1;
  EXPECT_EQ(p.Message("Continue?", TMsgDlgType::mtWarning, mbYesNoCancel, mbNone, QString()), TModalResult(mbCancel));
  // The prompter was made with a terminal; meeting the end of the input turned this off.
  EXPECT_FALSE(p.bInteractive);
  ::close(in[0]);
  ::close(stop[0]);
}

}  // namespace
