// The checks before a run: refusals with their texts, the carousel decision against the
// simulated reader, and the values the reader checks read.
#include <gtest/gtest.h>

#include "support/test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <stdexcept>

#include "link/passwords.h"
#include "model/cells/basic.h"
#include "model/cells/sgosl.h"
#include "model/sequence/seq_setup.h"
#include "runner/frm_start_seq.h"
#include "runner_sim.h"
#include "singlegrain/sysinfo.h"
#include "support/cell_builders.h"
#include "support/reader_safe.h"


namespace {

using Init = RunnerSimTest;

TEST(RunTimeText, DaysHoursMinutes) {
  // 3,600 s plus its tenth.
  EXPECT_EQ(TSequenceEngine::RunTimeText(3960), " 0 days  1 hrs  6 mins");
  // 172,800 + 46,800 + 3,540 + 59 = 223,199 s. The last 59 s are dropped, not rounded up, so the
  // text stays at 59 minutes and does not carry over into a fourteenth hour.
  EXPECT_EQ(TSequenceEngine::RunTimeText(2 * 86400 + 13 * 3600 + 59 * 60 + 59),
            " 2 days 13 hrs 59 mins");
}

// A pass with no question at all. InitialiseSequence connects, checks the sequence and the reader,
// fills StartWindow, and has closed the connection again when it returns, so bConnected is false
// although the start was granted.
TEST_F(Init, ShortSequenceOnMatchingCarouselStarts) {
  seq.SetSetOptions(1, Set("1-3"));
  seq.SetCell(1, 1, Pause(10));
  // Two seconds keep the two dark-count figures apart: the count over the whole time is about 40,
  // while the figure per second stays 20.
  seq.SeqOptions->BGCountTime = 2;
  ASSERT_TRUE(engine->InitialiseSequence(seq));
  EXPECT_TRUE(engine->bSequenceInitialised);
  EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.Texts().join("\n").toStdString();
  const QStringList heard = Heard();
  // The carousel is timed over two steps, the dark count and the calibration LED are counted.
  EXPECT_EQ(heard.count("NP"), 2);
  EXPECT_EQ(heard.count("SB 2"), 2);
  EXPECT_TRUE(heard.contains("CO") && heard.contains("CC"));
  EXPECT_FALSE(ctr->bConnected);
  const TStartWindowState& w = engine->StartWindow;
  EXPECT_EQ(w.Text("lblSeqName"), "sar.SEQ");
  EXPECT_EQ(w.Text("lblCmdFileVersion"), "Cmd file: 4.41 (rec. 4.41)");
  EXPECT_EQ(w.Text("lblQuentaVersion"), "Quenta: 4.51 (rec. 4.10)");
  EXPECT_EQ(w.Text("chkCarouselSize"), "Quenta Carousel Size : 48");
  EXPECT_EQ(w.Text("lblSystemID"), "System ID: 1234");
  EXPECT_EQ(w.Text("lblBaudRate"), "Baud Rate: 57600");
  // The simulated photomultiplier counts 20 a second in the dark.
  EXPECT_EQ(engine->DetDarkCountS[1], "20");
  EXPECT_EQ(w.Text("lblDarkCount1"), "20 cts/s");
  // DarkCount is the raw count over the background time, 2 s x 20 = 40, not the rate shown on the
  // label. The tolerance of 1 is there because this test, unlike the later counting tests, does
  // not set the simulated dead time to 0.
  EXPECT_NEAR(engine->DarkCount, 40, 1);
  EXPECT_TRUE(w.Checked("chkDarkCount"));
  EXPECT_TRUE(w.Text("lblTime").endsWith("s per position)")) << w.Text("lblTime").toStdString();
}

TEST_F(Init, CountDownCancelledRefuses) {
  seq.SetSetOptions(1, Set("1"));
  seq.SetCell(1, 1, Pause(10));
  // A countdown result of 2 stands for a cancel. It comes after the checks have passed, and still
  // the sequence must not count as initialised and the window must be gone.
  nCountDownResult = 2;
  EXPECT_FALSE(engine->InitialiseSequence(seq));
  EXPECT_FALSE(engine->bSequenceInitialised);
  EXPECT_FALSE(engine->StartWindow.Shown());
}

// Refusals before the reader is reached: the text, the box, and no line sent.
TEST_F(Init, RefusalsBeforeTheReader) {
  // A case's prepare runs after the loop has set up a sequence that would otherwise pass, so it
  // has to spoil just the one thing its message is about.
  struct TCase {
    const char* name;
    std::function<void()> prepare;
    QString text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
  };
  // The first argument of SetCell is the run and the second the set: a cell at (2, 5) is named as
  // Run 2, Set 5. It is refused because no sample interval was given to set 5.
  const QString invalid =
      QString("This is an invalid sequence.\r\nRun: 2  Set: 5 contains an operation, but no "
              "samples are defined in the first column.\r\nYou must specify which carousel "
              "positions you want this operation to be applied to.");
  const std::vector<TCase> cases = {
      {"no samples",
       [this] { seq.SetCell(2, 5, Pause(3)); },
       invalid, TMsgDlgType::mtError, mbOK},
      {"blue disabled",
       [this] {
         Config.bBlueDisabled = true;
         auto osl = std::make_unique<TpxOSL>();
         osl->LightSource = 4;  // blue diodes
         seq.SetCell(1, 1, std::move(osl));
       },
       " Sequence contains blue stimulation which has been disabled in System Options. Sequence "
       "will not be started",
       TMsgDlgType::mtInformation, mbOK},
      {"old command file",
       [this] {
         // 3.99 is older than the 4.41 of the usual file although its revision number, 99, is the
         // larger one, so a comparison of the revisions alone would let this file through.
         TTempMachine::WriteFile(machine.ProgramDir() + "/TLQNLL.CMD",
                                 "[INFO]\r\nVersion=3\r\nRevision=99\r\n");
       },
       "The command file that you have available is out of date.\n\rThis version of the "
       "Runwright requires a more recent\n\rversion. Contact Velmar to get a new command (.CMD) "
       "file.",
       TMsgDlgType::mtError, mbOK},
      {"no command file",
       [this] { QFile::remove(machine.ProgramDir() + "/TLQNLL.CMD"); },
       "There is no command (.CMD) file present. This is needed to\n\rrun the Runwright. It "
       "should be placed in the folder\n\r" +
           machine.ProgramDir() + "/",
       TMsgDlgType::mtError, mbOK},
      {"background count time 0",
       [this] { seq.SeqOptions->BGCountTime = 0; },
       "The background count time of the sequence is 0 s. It must be at least 1 s.",
       TMsgDlgType::mtError, mbOK},
      {"no photon timer model",
       [this] {
         // The model is looked at because a pulsed OSL cell asks for the photon timer with
         // PTenabled. The cell replaces the pause put at the same place.
         Config.nPhotonTimer = 0;
         seq.SetCell(1, 1, Pause(1));
         auto posl = std::make_unique<TpxPOSL>();
         posl->PTenabled = true;
         seq.SetCell(1, 1, std::move(posl));
       },
       " No Photon Timer model selected in System Options", TMsgDlgType::mtInformation, mbOK},
      {"unknown base resolution",
       [this] {
         // Model 2 gets past the check for a selected model, so that the base resolution decides.
         // 250 and 1000 are accepted in the InitQuestions tests, 500 is not known.
         Config.nPhotonTimer = 2;
         nBaseRes = 500;
         auto posl = std::make_unique<TpxPOSL>();
         posl->PTenabled = true;
         seq.SetCell(1, 1, std::move(posl));
       },
       "Unknown base resolution of Photon Timer board", TMsgDlgType::mtInformation, mbOK},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset comes first, since it would undo settings made before it. The carousel timing and
    // whatever a case changes in Config are therefore set afterwards, and nothing of one case
    // reaches the next.
    ResetTestConfig();
    Config.nCarouselTiming = 50;
    seq.ClearGrid();
    seq.SeqOptions->BGCountTime = 1;
    seq.SetSetOptions(1, Set("1-2"));
    seq.SetCell(1, 1, Pause(1));
    // Two of the cases overwrite or delete the command file on disk, so it is written anew for
    // each case. Otherwise the cases after them would be refused for the file and not for their
    // own reason.
    TTempMachine::WriteFile(machine.ProgramDir() + "/TLQNLL.CMD",
                            "[INFO]\r\nVersion=4\r\nRevision=41\r\n");
    prompter.Shown.clear();
    c.prepare();
    EXPECT_FALSE(engine->InitialiseSequence(seq));
    EXPECT_FALSE(engine->bSequenceInitialised);
    EXPECT_FALSE(engine->StartWindow.Shown());
    // An assertion and not an expectation, because the next lines read element 0 of the list,
    // which would be out of range if no box had been shown.
    ASSERT_EQ(prompter.Shown.size(), 1) << prompter.Texts().join("|").toStdString();
    EXPECT_EQ(prompter.Shown[0].sText, c.text);
    EXPECT_EQ(prompter.Shown[0].Type, c.type);
    EXPECT_EQ(prompter.Shown[0].Buttons, c.buttons);
    EXPECT_TRUE(Heard().isEmpty());
    EXPECT_FALSE(ctr->bConnected);
  }
}

TEST_F(Init, CalibrationLabels) {
  struct TCase {
    int index;
    QString label;
  };
  // The label takes its text from the entry that nBetaCal points to. Index 3 gives the text set
  // here, while 255 and 12, for which this test sets no text, must read "None".
  Config.BetaCal[3].sCalText = QString("Sr-90 2023");
  // A background time of 0 stops the checks after the labels, before the reader.
  seq.SeqOptions->BGCountTime = 0;
  seq.SetSetOptions(1, Set("1"));
  auto irr = std::make_unique<TpxIrrad>();
  irr->SetIrrType(0);
  irr->Irr_Time = 10;
  seq.SetCell(1, 1, std::move(irr));
  for (const TCase& c : {TCase{3, "Cal.: Sr-90 2023"}, TCase{255, "Cal.: None"},
                         TCase{12, "Cal.: None"}}) {
    // The result is not looked at: the checks are refused in each case by the background time of 0
    // s, and the labels they filled in before that are what is tested.
    Config.nBetaCal = uint8_t(c.index);
    engine->InitialiseSequence(seq);
    EXPECT_TRUE(engine->StartWindow.Checked("chkBeta"));
    EXPECT_EQ(engine->StartWindow.Text("lblBetaDRcal"), c.label) << c.index;
  }
}

// The controller's carousel setting against the measured one and the positions the sequence
// uses.
TEST_F(Init, CarouselSetUpFor24Measured48AltersTheSetting) {
  // Parameter 10 of the controller holds its carousel size, as text. The simulated carousel still
  // times as 48 positions, so the setting and the measurement disagree.
  sim->SetParam(10, "24");
  // Position 30 does not fit a carousel of 24 but does fit the measured 48, so the sequence can
  // start once the setting has been altered.
  seq.SetSetOptions(3, Set("1-10,30"));
  seq.SetCell(1, 3, Pause(1));
  prompter.Answers = {mbYes};
  ASSERT_TRUE(engine->InitialiseSequence(seq));
  ASSERT_GE(prompter.Shown.size(), 1);
  EXPECT_EQ(prompter.Shown[0].sText,
            "The Quenta is set up for a carousel with 24 positions,\nbut it appears that the "
            "carousel which is in the reader\nhas 48 positions. Do you want to alter the\nQuenta "
            "setting, or cancel the run?");
  EXPECT_EQ(prompter.Shown[0].Buttons, mbYesNoCancel);
  const QStringList heard = Heard();
  // The write has to stand directly between the EP line with the password and the bare EP. Looking
  // at ep + 1 and ep + 2 also proves that no other line slipped in between.
  const int ep = heard.indexOf("EP " + PrivilegedModePassword());
  // Without this stop a missing EP line would give -1, and the lines below would compare the wrong
  // entries of the list.
  ASSERT_GE(ep, 0);
  EXPECT_EQ(heard.value(ep + 1), "SA 10 48");
  EXPECT_EQ(heard.value(ep + 2), "EP");
  // Read from the simulated controller itself: the value was taken, not merely sent.
  EXPECT_EQ(sim->Param(10), "48");
  EXPECT_EQ(engine->StartWindow.Text("chkCarouselSize"), "Quenta Carousel Size : 48");
  // The password never reaches the run display.
  for (const QString& l : memo.Lines) EXPECT_FALSE(l.contains(PrivilegedModePassword()));
}

TEST_F(Init, CarouselWriteNotTakenRefuses) {
  sim->SetParam(10, "24");
  // With another password in the controller the SA line has no effect. The checks must notice this
  // by the size the controller reports afterwards, still 24, and not believe that the write worked
  // because it was sent.
  sim->SetPassword("SOMETHINGELSE");
  seq.SetSetOptions(1, Set("30"));
  seq.SetCell(1, 1, Pause(1));
  prompter.Answers = {mbYes};
  EXPECT_FALSE(engine->InitialiseSequence(seq));
  EXPECT_EQ(prompter.LastText(),
            "The Quenta did not take the new carousel size: it reports 24 positions. The "
            "sequence will not be started.");
  EXPECT_FALSE(ctr->bConnected);
  EXPECT_FALSE(engine->StartWindow.Shown());
}

// A step the controller refuses takes no time: the checks refuse the start with the controller's
// reason, never time it as a step nor offer to change the carousel setting.
TEST_F(Init, ARefusedCarouselStepRefusesTheStartWithItsReason) {
  // A setting of 24 makes the refusal tell: if the refused step were timed as if it had turned,
  // the checks could find another size and offer to change the setting. The single box and the
  // absence of an "SA 10" line show that they do not.
  sim->SetParam(10, "24");
  // The lift up while the status byte says it is down (a lift switch that sticks): the reader
  // refuses to turn the carousel. (A reader found with its lift up is made safe first, see
  // AReaderLeftUnsafeIsToldMadeSafeAndTheChecksGoOn.)
  sim->SetValue("lift", 1);
  sim->SetStatusByte(0, 32 + 2);
  seq.SetSetOptions(1, Set("1-3"));
  seq.SetCell(1, 1, Pause(1));
  EXPECT_FALSE(engine->InitialiseSequence(seq));
  ASSERT_EQ(prompter.Shown.size(), 1) << prompter.Texts().join("\n").toStdString();
  EXPECT_EQ(prompter.Shown[0].sText,
            "The Quenta refused to turn the carousel (Byte 4 - Error #5 :Attempt to change position "
            "while lift is not down), so the carousel size could not be checked. The sequence will not "
            "be started.");
  EXPECT_EQ(prompter.Shown[0].Type, TMsgDlgType::mtError);
  const QStringList heard = Heard();
  // A full measurement turns two steps. One NP means that the checks gave up at the first refusal
  // and did not try the second step.
  EXPECT_EQ(heard.count("NP"), 1) << heard.join("|").toStdString();
  EXPECT_TRUE(heard.filter("SA 10").isEmpty()) << heard.join("|").toStdString();
  EXPECT_EQ(sim->Param(10), "24");
  // The time per position comes from the timed steps, so after a refused step there is none to
  // show.
  EXPECT_TRUE(engine->StartWindow.Text("lblTime").isEmpty()) << engine->StartWindow.Text("lblTime").toStdString();
  EXPECT_FALSE(ctr->bConnected);
  EXPECT_FALSE(engine->StartWindow.Shown());
}

TEST_F(Init, CarouselDecisions) {
  struct TCase {
    const char* name;
    QString configured;
    // The size is worked out from the time one step takes: in these cases 2 s per step measures as
    // 48 positions and 6 s as 24.
    double stepSeconds;
    QString interval;
    TModalResult answer;
    bool started;
    QString textStart;
    TMsgDlgButtons buttons;
  };
  // Where the sequence needs positions above 24 and the carousel measures as 24, Cancel is the one
  // button offered, since no setting could make the sequence fit. Where the carousel is larger
  // than the setting, No keeps the 24 and lets the run start.
  const std::vector<TCase> cases = {
      {"24 measured 48, cancel", "24", 2.0, "30", mbCancel, false,
       "The Quenta is set up for a carousel with 24 positions,", mbYesNoCancel},
      {"24 measured 48, no", "24", 2.0, "30", mbNo, true,
       "The Quenta is set up for a carousel with 24 positions,", mbYesNoCancel},
      {"48 measured 24, positions above 24", "48", 6.0, "30", mbCancel, false,
       "The Quenta is set up for a carousel with 48 positions,\nbut it appears that the carousel "
       "which is in the reader\nhas 24 positions. Also this sequence refers to\nsamples in "
       "positions from 25 to 48. You will have to cancel the\nrun and either alter the sequence "
       "or use a larger carousel.",
       mbCancel},
      {"24 measured 24, positions above 24", "24", 6.0, "1-10,30", mbCancel, false,
       "Quenta is set up for a carousel with 24 positions,\nbut this sequence refers to samples "
       "in positions from\n25 to 48. You will have to cancel the run and either \nalter the "
       "sequence or use a larger carousel.",
       mbCancel},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The simulated reader lives through the whole test, so the setting and the step time are
    // given again for each case.
    sim->SetParam(10, c.configured);
    sim->SetCarouselStepSeconds(c.stepSeconds);
    seq.ClearGrid();
    seq.SetSetOptions(1, Set(c.interval));
    seq.SetCell(1, 1, Pause(1));
    prompter.Shown.clear();
    prompter.Answers = {c.answer};
    EXPECT_EQ(engine->InitialiseSequence(seq), c.started);
    ASSERT_GE(prompter.Shown.size(), 1);
    // Only the beginning is compared, because the first two cases share a question whose full text
    // is checked in CarouselSetUpFor24Measured48AltersTheSetting.
    EXPECT_TRUE(prompter.Shown[0].sText.startsWith(c.textStart))
        << prompter.Shown[0].sText.toStdString();
    EXPECT_EQ(prompter.Shown[0].Buttons, c.buttons);
    EXPECT_EQ(sim->Param(10), c.configured);  // nothing written
    EXPECT_FALSE(ctr->bConnected);
  }
}

// The program stalls (a busy machine) for 20 s while the carousel's step is timed: a 48-position
// carousel times as 24. The size is measured again before the controller's setting is changed or
// the run refused for it, and the second measurement finds the carousel's own size; a carousel
// that is really another size than the controller's setting still gets the question.
TEST_F(Init, ACarouselTimedDuringAStallIsMeasuredAgainBeforeAnyChange) {
  struct TCase {
    const char* name;
    double stepSeconds;  // the simulated turntable's step
    QString interval;
    bool stall;          // during the first measurement's second step
    // One measurement is two NP lines. Two in all means that the first result agreed with the
    // setting, four that it did not and the carousel was measured once more.
    int np;              // steps turned
    QString question;    // the start of the only box ("" none)
  };
  // In the stalled cases the first measurement says 24 and the second 48, which agrees with the
  // setting, so nothing is asked. In the last case both say 24, so the difference is real and the
  // question comes after four steps.
  const std::vector<TCase> cases = {
      {"48 stalled, positions 1-3", 2.0, "1-3", true, 4, ""},
      {"48 stalled, position 30", 2.0, "30", true, 4, ""},
      {"48 not stalled", 2.0, "1-3", false, 2, ""},
      {"24 in a reader set up for 48", 6.0, "1-3", false, 4,
       "The Quenta is set up for a carousel with 48 positions,\nbut it appears that the carousel which is in "
       "the reader\nhas 24 positions. Do you want to alter the\nQuenta setting, or cancel the run?"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim->SetParam(10, "48");
    sim->SetCarouselStepSeconds(c.stepSeconds);
    seq.ClearGrid();
    seq.SetSetOptions(1, Set(c.interval));
    seq.SetCell(1, 1, Pause(1));
    prompter.Shown.clear();
    // Needed by the case with a question. In the others it stays unread, and the next case writes
    // over it.
    prompter.Answers = {mbCancel};
    sim->ClearReceived();
    bool stalled = false;
    // This handler takes the place of the usual one, so it has to call TimeMoved itself. Without
    // that the simulated reader would no longer keep up with the clock. The second NP marks the
    // step that is being timed, and the jump of 20 s falls into it.
    clock.SetOnMoved([&] {
      sim->TimeMoved();
      if (c.stall && !stalled && sim->HeardLines().count("NP") == 2) {
        // Set before the clock is advanced: Advance moves the clock and so can run this handler
        // again while the count of NP lines is still 2, which would advance without end.
        stalled = true;
        clock.Advance(20000);
      }
    });
    const bool started = engine->InitialiseSequence(seq);
    // The handler above refers to locals of this loop, which end with the pass, so the usual
    // handler is put back before anything else moves the clock.
    clock.SetOnMoved([this] { sim->TimeMoved(); });
    // Proves that the stall really happened in the cases that want one. If the NP lines came
    // differently, a stalled case could otherwise pass without testing anything.
    EXPECT_EQ(stalled, c.stall);
    EXPECT_EQ(Heard().count("NP"), c.np);
    EXPECT_EQ(sim->Param(10), "48");  // nothing written
    if (c.question.isEmpty()) {
      EXPECT_TRUE(started);
      EXPECT_TRUE(prompter.Shown.isEmpty()) << prompter.Texts().join("\n").toStdString();
      EXPECT_EQ(engine->StartWindow.Text("chkCarouselSize"), "Quenta Carousel Size : 48");
    } else {
      EXPECT_FALSE(started);
      ASSERT_EQ(prompter.Shown.size(), 1);
      EXPECT_EQ(prompter.Shown[0].sText, c.question);
    }
  }
}

TEST_F(Init, MissingReplyInTheReaderChecksRefuses) {
  seq.SetSetOptions(1, Set("1"));
  seq.SetCell(1, 1, Pause(1));
  // The fault is limited to RB lines, so the connection and the other checks get their replies.
  // The count of 100 is high enough to cover repeats of the line as well.
  quenta::TFaults f;
  f.bSilent = false;
  f.nDropLines = 100;
  f.sOnlyFor = "RB";
  sim->SetFaults(f);
  EXPECT_FALSE(engine->InitialiseSequence(seq));
  ASSERT_FALSE(prompter.Shown.isEmpty());
  // Only the end is compared, since the message begins with words on what went wrong, which are
  // not the matter of this test.
  EXPECT_TRUE(prompter.LastText().endsWith(
      "The checks of the reader did not complete, so the sequence will not be started."));
  EXPECT_FALSE(ctr->bConnected);
  EXPECT_FALSE(engine->bSequenceInitialised);
}

// ---- The start window during the checks ---------------------------------------------------

// A preheat above 500 °C: the checks stop at the aluminium-disc question, before the reader.
std::unique_ptr<TpxCO> HotPreheat(float temp) {
  // Hold time and rate lie well inside what the reader takes, so only the temperature decides. The
  // name appears in refusals as the quoted "Preheat". The cell is handed out as its base type, so
  // callers that change Rate or An_Time cast it back to TpxPreHeat.
  auto ph = std::make_unique<TpxPreHeat>();
  ph->An_Temp = temp;
  ph->An_Time = 10;
  ph->Rate = 5;
  ph->Name = "Preheat";
  return ph;
}

TEST_F(Init, TheStartWindowBeginsInItsFirstStateForTheHead) {
  struct TCase {
    int head;
    bool blueAndCalLED;  // shown
  };
  // Head type 0 is the classic head and 1 the automated one, for which the lines for blue light
  // and the calibration LED are hidden from the beginning.
  for (const TCase& c : {TCase{0, true}, TCase{1, false}}) {
    SCOPED_TRACE(c.head);
    Config.nHeadType = c.head;
    // What an earlier run left in the window.
    TStartWindowState& w = engine->StartWindow;
    for (const char* name : {"chkQuenta", "chkDarkCount", "chkCalLED", "chkCarouselSize", "chkBlue",
                             "chk500C", "chkBeta", "chkXRayInterlock"})
      w.SetChecked(name, true);
    w.SetText("chkDarkCount", "Dark Count");
    w.SetText("lblRunTime", " 0 days  1 hrs  6 mins");
    w.SetText("lblSystemID", "System ID: 1234");
    w.SetText("lblTime", "(3.50s per position)");
    seq.ClearGrid();
    seq.SetSetOptions(1, Set("1"));
    seq.SetCell(1, 1, HotPreheat(550));
    // A copy of the window's state taken while the question is open. After the refusal the state
    // has changed again, so the first state could not be checked from the engine's own object.
    TStartWindowState asked;
    bool reached = false;
    prompter.Shown.clear();
    // The handler looks for the disc question by its opening words. It comes after the window has
    // been set to its first state and before the reader is reached, which makes it a fixed point
    // at which to take the copy.
    prompter.OnMessage = [&](const TShownMessage& m) {
      if (m.sText.startsWith("Temperature in sequence above 500")) {
        asked = w;
        reached = true;
      }
      // A result of 0 gives no answer from here and leaves it to the queue in Answers, where Yes
      // is waiting.
      return TModalResult(0);
    };
    prompter.Answers = {mbYes};  // aluminium discs: refused
    EXPECT_FALSE(engine->InitialiseSequence(seq));
    // If the question never came, the state in asked would be an untouched default one, and the
    // checks below would say nothing about the engine.
    ASSERT_TRUE(reached);
    EXPECT_TRUE(asked.Shown());
    EXPECT_FALSE(asked.Visible("btnStart"));
    EXPECT_FALSE(asked.Visible("btnCancel"));
    EXPECT_FALSE(asked.Visible("grpSystemChecks"));
    EXPECT_FALSE(asked.Visible("chkXRayInterlock"));
    EXPECT_EQ(asked.Visible("chkBlue"), c.blueAndCalLED);
    EXPECT_EQ(asked.Visible("chkCalLED"), c.blueAndCalLED);
    EXPECT_EQ(asked.Text("chkDarkCount"), "Dark Count");
    EXPECT_EQ(asked.Text("chkCalLED"), "Calib. LED");
    EXPECT_EQ(asked.Text("chkCarouselSize"), "Quenta Carousel Size");
    EXPECT_EQ(asked.Text("lblSystemID"), "System ID: -");
    EXPECT_EQ(asked.Text("lblRunTime"), "-");
    EXPECT_EQ(asked.Text("lblDataName"), "-");
    EXPECT_TRUE(asked.Text("lblTime").isEmpty());
    EXPECT_EQ(asked.Text("lblSeqName"), "sar.SEQ");
    // chk500C was ticked above too but is left out here, because the sequence with its preheat to
    // 550 °C is already known to be above 500 °C when the question is asked.
    for (const char* name : {"chkQuenta", "chkDarkCount", "chkCalLED", "chkCarouselSize", "chkBlue",
                             "chkBeta", "chkXRayInterlock"})
      EXPECT_FALSE(asked.Checked(name)) << name;
    // The handler holds references to asked, reached and w, which end with this pass of the loop,
    // while the prompter goes on to the next.
    prompter.OnMessage = nullptr;
  }
}

// The window itself through a whole pass with the automated head: no start buttons before the
// countdown, no calibration-LED line at all.
TEST_F(Init, TheStartWindowShowsNoButtonsDuringTheChecks) {
  Config.nHeadType = 1;
  seq.SetSetOptions(1, Set("1"));
  seq.SetCell(1, 1, Pause(1));
  TfrmStartSeq window;
  // Attach has to come before OnChange is wrapped below: the wrapper keeps the handler found at
  // that moment and passes each change on to it. Attached later, the window would not be the one
  // being mirrored.
  window.Attach(engine->StartWindow);
  auto* start = window.findChild<QPushButton*>("btnStart");
  auto* cancel = window.findChild<QPushButton*>("btnCancel");
  auto* calLED = window.findChild<QCheckBox*>("chkCalLED");
  auto* blue = window.findChild<QCheckBox*>("chkBlue");
  auto* dark = window.findChild<QCheckBox*>("chkDarkCount");
  // findChild gives a null pointer for a name that is not in the window, and the look function
  // below uses the pointers without asking.
  ASSERT_TRUE(start && cancel && calLED && blue && dark);
  struct TSeen {
    bool start, cancel, calLED, blue;
    QString dark;
  };
  std::vector<TSeen> seen;
  // isHidden tells whether the widget itself was hidden. isVisible would also be false for a
  // button that merely sits in a hidden group or window, and so could hide a wrong state.
  auto look = [&] {
    seen.push_back({!start->isHidden(), !cancel->isHidden(), !calLED->isHidden(), !blue->isHidden(),
                    dark->text()});
  };
  // While the checks run (at every status) and when the countdown begins.
  engine->StartWindow.OnChange = [&, mirror = engine->StartWindow.OnChange](const QString& name) {
    // The handler that was there before runs first, so that look() reads the widgets after the
    // change and not before it.
    if (mirror) mirror(name);
    if (name == QLatin1String("hdrStatus") && window.isVisible()) look();
  };
  // Takes the place of the real countdown: it looks at the window once more at the moment the
  // countdown would begin, then reports a cancel (2), so the checks end in a refusal.
  engine->StartWindow.CountDown = [&](int) {
    look();
    return 2;
  };
  EXPECT_FALSE(engine->InitialiseSequence(seq));
  // The loop below would pass on an empty list. Ten looks are demanded so that the window is known
  // to have been watched through the checks.
  ASSERT_GE(seen.size(), 10u);
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(seen[i].start);
    EXPECT_FALSE(seen[i].cancel);
    EXPECT_FALSE(seen[i].calLED);
    EXPECT_FALSE(seen[i].blue);
    EXPECT_EQ(seen[i].dark, "Dark Count");
  }
  // The wrapped handler refers to locals of this test, while the engine belongs to the fixture and
  // outlives them, so the handler is taken away before the test returns.
  engine->StartWindow.OnChange = nullptr;
}

// ---- Counts per second ----------------------------------------------------------------------

// Counts over the background count time round halves to the even neighbour: the dark count, the
// calibration LED and the blue-filter warning.
TEST_F(Init, CountsPerSecondRoundHalvesToEven) {
  // 41 counts in 2 s are 20.5 a second and give 20, 43 are 21.5 and give 22, 45 are 22.5 and give
  // 22. Rounding halves upwards would give 21, 22 and 23. The calibration LED goes the same way:
  // 50,020.5 becomes 50020 and 50,021.5 becomes 50022.
  struct TCase {
    double darkRate;  // counts a second; the count over 2 s is twice this
    QString dark, calLED;
  };
  // The calibration LED adds 50,000 counts a second.
  const std::vector<TCase> cases = {
      {20.5, "20", "50020"},  // 41 counts
      {21.5, "22", "50022"},  // 43
      {22.5, "22", "50022"},  // 45
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.darkRate);
    sim->SetDeadTime(0);  // counts as they are
    sim->SetCountRate(c.darkRate);
    sim->SetValue("calledrate", 50000);
    seq.ClearGrid();
    // The halves arise because the counting time is 2 s: an odd count divided by 2 always ends in
    // .5.
    seq.SeqOptions->BGCountTime = 2;
    seq.SetSetOptions(1, Set("1"));
    auto osl = std::make_unique<TpxOSL>();
    osl->LightSource = 4;  // blue diodes: the warning about blue-transmitting filters
    osl->NPoints = 10;
    osl->High = 1;
    seq.SetCell(1, 1, std::move(osl));
    prompter.Shown.clear();
    // No to the filter warning ends the checks right after the counts, with the counts still on
    // the labels.
    prompter.Answers = {mbNo};
    EXPECT_FALSE(engine->InitialiseSequence(seq));
    const TStartWindowState& w = engine->StartWindow;
    EXPECT_EQ(engine->DetDarkCountS[1], c.dark);
    EXPECT_EQ(w.Text("lblDarkCount1"), c.dark + " cts/s");
    EXPECT_EQ(w.Text("chkCalLED"), "Calib. LED = " + c.calLED + " cts/s.");
    ASSERT_EQ(prompter.Shown.size(), 1) << prompter.Texts().join("|").toStdString();
    EXPECT_TRUE(prompter.Shown[0].sText.startsWith("Calibration LED gives (" + c.calLED +
                                                   " cts/s), whereas the darkcount is (" + c.dark +
                                                   " cts/s)."))
        << prompter.Shown[0].sText.toStdString();
  }
}

// ---- The sequence checks before the reader ---------------------------------------------------

// The automated head's filters and detectors: lower filters 11..14, upper 21..24, photomultipliers
// 31 and 32 at detector positions 1 and 2, the EMCCD camera (100) at position 3; every
// combination allowed.
TSequenceSetup gSetup;
// Puts gSetup in the place of the program's own setup for as long as the object lives. The source
// reads gSetup at each call, so a case may change it after this object was made.
struct TScopedSetup {
  TScopedSetup() {
    Reset();
    SetSequenceSetupSource([] { return gSetup; });
  }
  static void Reset() {
    gSetup = TSequenceSetup();
    // Filters and detectors are counted from 1, and entry 0 is a filler. A cell with filter 0 is
    // therefore refused as not installed, although a 0 stands in the list.
    gSetup.unFlt1ID = {0, 11, 12, 13, 14};
    gSetup.unFlt2ID = {0, 21, 22, 23, 24};
    gSetup.nDetID = {0, 31, 32, 100};
    // One row, also counted from 1, whose fields keep their defaults and so match any light
    // source, filter and detector. Cases narrow it through nLightSource or untick it, which leaves
    // no combination allowed.
    gSetup.nValidComb = 1;
    gSetup.ValidComb[1].bChecked = true;
  }
  ~TScopedSetup() { SetSequenceSetupSource(nullptr); }
};

// An OSL cell through the configuration's filters 11 and 21 into its detection unit 31 unless
// told otherwise.
std::unique_ptr<TpxOSL> Osl(int lightSource, int det = 31, int flt1 = 11, int flt2 = 21) {
  return OslCell(lightSource, det, flt1, flt2);
}

const char* const kStopBeforeTheReader =
    "The background count time of the sequence is 0 s. It must be at least 1 s.";

// Each case answers the questions it meets; the checks end with its last message. A case that
// passes every question ends at the background count time of 0 s, just before the reader.
struct TQuestionCase {
  const char* name;
  std::function<void()> prepare;
  std::vector<TModalResult> answers;
  QStringList texts;  // every message, in order
  TMsgDlgType type;   // of the first
  TMsgDlgButtons buttons;
  TMsgDlgBtn defaultBtn;
};

// Tests of the questions and refusals that come before the reader. The devices are replaced by
// flags of the fixture, and RunCases puts the flags and the program's globals back before each
// case.
class InitQuestions : public Init {
protected:
  // Sets a state in which no check objects, lets the case spoil it, and compares the whole row of
  // messages. Because the background time is 0, even a case that gets through is refused, so each
  // case expects false from InitialiseSequence.
  void RunCases(const std::vector<TQuestionCase>& cases) {
    for (const TQuestionCase& c : cases) {
      SCOPED_TRACE(c.name);
      ResetTestConfig();
      TScopedSetup::Reset();
      Config.nCarouselTiming = 50;
      Config.nPhotonTimer = 2;
      bNoQuestions = false;
      bPTThere = true;
      nBaseRes = 250;
      bCamera = true;
      bSpectrometer = true;
      nFocusPos = -1;
      seq.ClearGrid();
      seq.SeqOptions->BGCountTime = 0;
      seq.SetSetOptions(1, Set("1-2"));
      seq.SetCell(1, 1, Pause(1));
      prompter.Shown.clear();
      prompter.Answers.assign(c.answers.begin(), c.answers.end());
      // Runs after all the defaults, which it may overrule. A case must make its changes to Config
      // or the flags in here: made earlier, they would be lost in the resets above.
      c.prepare();
      EXPECT_FALSE(engine->InitialiseSequence(seq));
      // The full list is compared, so a question too many, one missing, or two in the wrong order
      // all show up.
      EXPECT_EQ(prompter.Texts(), c.texts);
      // Guards the reading of element 0. An empty list has already failed against the expected
      // texts.
      if (!prompter.Shown.isEmpty()) {
        EXPECT_EQ(prompter.Shown[0].Type, c.type);
        EXPECT_EQ(prompter.Shown[0].Buttons, c.buttons);
        EXPECT_EQ(prompter.Shown[0].Default, c.defaultBtn);
      }
      // An answer left over means that a question the case counted on was not asked.
      EXPECT_TRUE(prompter.Answers.empty());
      EXPECT_TRUE(Heard().isEmpty());
      EXPECT_FALSE(engine->StartWindow.Shown());
    }
  }
  void SetUp() override {
    Init::SetUp();
    if (HasFatalFailure()) return;
    // The functions read the flags when they are called, not when they are set here, so a case can
    // change a flag in its prepare.
    engine->Devices.SampleCameraConnected = [this] { return bCamera; };
    engine->Devices.StartSpectrometer = [this] {
      // A spectrometer that cannot start reports this by an exception. The checks have to catch it
      // and show their own text, in which this one does not appear.
      if (!bSpectrometer) throw std::runtime_error("ShamrockInitialize: 20201");
    };
    // Every EMCCD focus position needs clamping to nFocusPos (-1: none does).
    engine->Devices.FocusPositionWarning = [this](int, int& pos, float) {
      // False leaves pos alone. True means that pos was outside the range and has been replaced
      // through the reference, and the new value, such as 1234, is what the question names.
      if (nFocusPos < 0) return false;
      pos = nFocusPos;
      return true;
    };
  }
  void TearDown() override {
    // The settings are globals that outlive the test, so the next test would otherwise begin with
    // those of the last case.
    ResetTestConfig();
    Init::TearDown();
  }
  bool bCamera = true, bSpectrometer = true;
  int nFocusPos = -1;
  TScopedSetup setup;
};

TEST_F(InitQuestions, TheAutomatedHeadsFiltersDetectorsCombinationsAndFocus) {
  const QString focus =
      "Focus position is outside range i in Run 2, Set 1\nFocusing will be set to 1234. Do you "
      "want to continue?";
  // Turns the head to the automated type as part of a case's prepare, since RunCases resets Config
  // just before. The pause stays in run 1, so the cell under test is in run 2, set 1, as the
  // messages say.
  auto automated = [this](std::unique_ptr<TpxCO> cell) {
    Config.nHeadType = 1;
    seq.SetCell(2, 1, std::move(cell));
  };
  // The lower filter 15, the upper filter 0 and the detector 33 are not in gSetup, while 11, 21
  // and 31 are. The last case gives filters and a detector that do not exist at all, yet passes,
  // because the classic head has none to check.
  const std::vector<TQuestionCase> cases = {
      {"installed filters and detector", [&] { automated(Osl(4)); }, {}, {kStopBeforeTheReader},
       TMsgDlgType::mtError, mbOK, mbNone},
      {"lower filter not installed", [&] { automated(Osl(4, 31, 15, 21)); }, {},
       {"Filters selected in commannd (Run, Set)= (2, 1) are not installed"},
       TMsgDlgType::mtError, mbOK, mbNone},
      {"upper filter not installed", [&] { automated(Osl(4, 31, 11, 0)); }, {},
       {"Filters selected in commannd (Run, Set)= (2, 1) are not installed"},
       TMsgDlgType::mtError, mbOK, mbNone},
      {"detector not installed", [&] { automated(Osl(4, 33)); }, {},
       {"Detectors in the Sequence are not available on the reader"}, TMsgDlgType::mtError,
       mbOK, mbNone},
      {"combination not allowed",
       [&] {
         // The row now admits light source 2, and the cell uses 4, so a row that is ticked but
         // does not match must refuse as well.
         gSetup.ValidComb[1].nLightSource = 2;  // infrared only
         automated(Osl(4));
       },
       {}, {"Light source, filter and detector combination in Run 2, Set 1 is not allowed"},
       TMsgDlgType::mtError, mbOK, mbNone},
      {"no combination checked",
       [&] {
         gSetup.ValidComb[1].bChecked = false;
         automated(Osl(2));
       },
       {}, {"Light source, filter and detector combination in Run 2, Set 1 is not allowed"},
       TMsgDlgType::mtError, mbOK, mbNone},
      {"focus outside the range, No",
       [&] {
         nFocusPos = 1234;
         automated(Osl(4, 100));
       },
       {mbNo}, {focus}, TMsgDlgType::mtInformation, mbYesNo, mbNone},
      {"focus outside the range, Yes",
       [&] {
         nFocusPos = 1234;
         automated(Osl(4, 100));
       },
       {mbYes}, {focus, kStopBeforeTheReader}, TMsgDlgType::mtInformation, mbYesNo, mbNone},
      {"no cell on the EMCCD camera: no focus question",
       [&] {
         // The focus would need clamping here too, but detector 32 is a photomultiplier and not
         // the camera with the number 100, so the checks must not ask.
         nFocusPos = 1234;
         automated(Osl(4, 32));
       },
       {}, {kStopBeforeTheReader}, TMsgDlgType::mtError, mbOK, mbNone},
      {"the classic head checks no filters",
       [&] { seq.SetCell(2, 1, Osl(2, 77, 99, 99)); }, {}, {kStopBeforeTheReader},
       TMsgDlgType::mtError, mbOK, mbNone},
  };
  RunCases(cases);
}

TEST_F(InitQuestions, TemperatureBleachingAndPulsedWithContinuousOSL) {
  const QString hot = "Temperature in sequence above 500°C\nDo you use aluminium disks ?";
  const QString bleach =
      "Caution: the light from the bleaching source is not restricted to the target position. Do "
      "you want to continue anyway?";
  const QString boards =
      "Both POSL and CW-OSL boards are used in the sequence.\nOnly one board can be connected - "
      "Do you want to continue anyway?";
  auto bleaching = [this] {
    auto il = std::make_unique<TpxIllum>();
    il->LightSource = 5;  // the bleaching unit
    il->Bl_Time = 10;
    seq.SetCell(2, 1, std::move(il));
  };
  auto pulsedAndCW = [this] {
    seq.SetCell(2, 1, std::make_unique<TpxPOSL>());
    seq.SetCell(3, 1, Osl(2));
  };
  // The temperature limit is strict: 501 °C asks, 500 °C does not. The temperature question has no
  // default button, while the bleaching and the two-boards questions default to No, so that a
  // hasty Enter does not start the run.
  const std::vector<TQuestionCase> cases = {
      {"above 500 °C, aluminium discs", [&] { seq.SetCell(2, 1, HotPreheat(501)); }, {mbYes},
       {hot}, TMsgDlgType::mtConfirmation, mbYesNo, mbNone},
      {"above 500 °C, other discs", [&] { seq.SetCell(2, 1, HotPreheat(501)); }, {mbNo},
       {hot, kStopBeforeTheReader}, TMsgDlgType::mtConfirmation, mbYesNo, mbNone},
      {"500 °C itself", [&] { seq.SetCell(2, 1, HotPreheat(500)); }, {},
       {kStopBeforeTheReader}, TMsgDlgType::mtError, mbOK, mbNone},
      {"bleaching light, No", bleaching, {mbNo}, {bleach}, TMsgDlgType::mtConfirmation, mbYesNo,
       mbNo},
      {"bleaching light, Yes", bleaching, {mbYes}, {bleach, kStopBeforeTheReader},
       TMsgDlgType::mtConfirmation, mbYesNo, mbNo},
      {"bleaching light asked for a queued run too",
       [&] {
         // bNoQuestions marks a queued run. It silences the single-grain question, tested further
         // below, but must not silence this caution.
         bNoQuestions = true;
         bleaching();
       },
       {mbNo}, {bleach}, TMsgDlgType::mtConfirmation, mbYesNo, mbNo},
      {"other illumination: no caution",
       [&] {
         auto il = std::make_unique<TpxIllum>();
         il->LightSource = 4;
         il->Bl_Time = 10;  // a 0-s LED illumination ("OS B 0.0 1") is refused as a value
         seq.SetCell(2, 1, std::move(il));
       },
       {}, {kStopBeforeTheReader}, TMsgDlgType::mtError, mbOK, mbNone},
      {"pulsed and continuous OSL, No", pulsedAndCW, {mbNo}, {boards},
       TMsgDlgType::mtConfirmation, mbYesNo, mbNo},
      {"pulsed and continuous OSL, Yes", pulsedAndCW, {mbYes}, {boards, kStopBeforeTheReader},
       TMsgDlgType::mtConfirmation, mbYesNo, mbNo},
      {"pulsed OSL alone", [&] { seq.SetCell(2, 1, std::make_unique<TpxPOSL>()); }, {},
       {kStopBeforeTheReader}, TMsgDlgType::mtError, mbOK, mbNone},
  };
  RunCases(cases);
}

// A value that the controller refuses only when its line is sent (mid-run, after the records
// before it, with the lift up) is refused before anything reaches the reader, naming the cell,
// the field and what the reader takes. Each value at its limit passes. The ranges: the reader's
// highest heater temperature (700 °C, or the configured 500), for TL and TOL final temperatures,
// preheats and irradiations at an elevated temperature alike; heating rates from 0.01 per second
// (written with two decimals) up to the 4 digits of their lines; times up to the digits their
// lines write them with (a pause or a dose 6, a preheat hold 3, a nitrogen purge 4, an OSL
// stimulation 6 before the point); 9,999 channels, powers 0..100 %, and the light-source codes
// each kind has a letter for.
TEST_F(InitQuestions, ValuesTheReaderRefusesMidRunAreRefusedAtTheStart) {
  const QString hot = "Temperature in sequence above 500°C\nDo you use aluminium disks ?";
  const QString tail = " The sequence will not be started.";
  auto cell = [this](std::unique_ptr<TpxCO> co) { seq.SetCell(2, 1, std::move(co)); };
  auto osl = [&](std::function<void(TpxOSL&)> set) {
    // The inner function runs much later, in RunCases, when the helper has returned. Its parameter
    // is therefore captured by value, while the helpers it calls live until the end of the test
    // and may be captured by reference. The helpers below do the same.
    return [&, set] {
      auto c = Osl(4);
      set(*c);
      cell(std::move(c));
    };
  };
  auto preheat = [&](float temp, float rate) {
    return [&, temp, rate] {
      auto c = HotPreheat(temp);
      // HotPreheat hands out the base type, which has no Rate here, so the cell is cast back to
      // the type it was made with.
      static_cast<TpxPreHeat&>(*c).Rate = rate;
      cell(std::move(c));
    };
  };
  auto illum = [&](int light, float seconds) {
    return [&, light, seconds] {
      auto c = std::make_unique<TpxIllum>();
      c->LightSource = uint8_t(light);
      c->Bl_Time = seconds;
      cell(std::move(c));
    };
  };
  auto pause = [&](float seconds, int purge) {
    return [&, seconds, purge] {
      auto c = Pause(seconds);
      // Without a purge the nitrogen fields are left as they are, so that the cases on the length
      // of the pause test that value alone.
      if (purge > 0) {
        c->Nitrogen.snFlow = 2;
        c->Nitrogen.nSeconds = purge;
      }
      cell(std::move(c));
    };
  };
  // A TL after a preheat to `phTemp`, to `high`, in run `run`.
  auto tl = [&](float phTemp, float high, int run = 2) {
    // The run can be chosen so that one case can hold two TL cells, one at each end of the
    // permitted range.
    return [&, phTemp, high, run] {
      auto c = std::make_unique<TpxTL>();
      c->PhTemp = phTemp;
      c->High = high;
      seq.SetCell(run, 1, std::move(c));
    };
  };
  // A beta dose at an elevated temperature.
  auto hotBeta = [&](float temp) {
    return [&, temp] {
      auto c = std::make_unique<TpxIrrad>();
      c->Irr_Type = 3;
      c->An_Temp = temp;
      cell(std::move(c));
    };
  };
  // Expects one message and no question: a value out of range stops the checks before any other
  // question is reached, so the case needs no answers.
  auto refused = [&](const char* name, std::function<void()> prepare, const QString& text) {
    return TQuestionCase{name, std::move(prepare), {}, {text + tail}, TMsgDlgType::mtError, mbOK, mbNone};
  };
  auto passes = [&](const char* name, std::function<void()> prepare) {
    return TQuestionCase{name, std::move(prepare), {}, {kStopBeforeTheReader}, TMsgDlgType::mtError, mbOK, mbNone};
  };
  // Most limits are tried on both sides. The channel limit is for the sum of NPoints, Before and
  // After: in this cell the last two add 20, so 9980 makes 10000 and is refused, while 9979 makes
  // 9999 and passes.
  const std::vector<TQuestionCase> cases = {
      refused("an OSL current of -32769 (IR SET -3.28E4)", osl([](TpxOSL& c) { c.LightPower = -32769; }),
              "The OSL cell in Run 2, Set 1 has a light power (%) (key \"Current\") of -32769; the "
              "reader takes 0 to 100."),
      refused("an OSL current of 100.5", osl([](TpxOSL& c) { c.LightPower = 100.5f; }),
              "The OSL cell in Run 2, Set 1 has a light power (%) (key \"Current\") of 100.5; the "
              "reader takes 0 to 100."),
      passes("an OSL current of 100 and of 0", [&] {
        // The helper returns a function, and the second pair of brackets runs it at once. Both
        // ends of the range are tried in one case, 100 in run 2 and 0 in run 3.
        osl([](TpxOSL& c) { c.LightPower = 100; })();
        auto c = Osl(4);
        c->LightPower = 0;
        seq.SetCell(3, 1, std::move(c));
      }),
      refused("an OSL stimulation of 99,999,999 s (OS B 1E008)", osl([](TpxOSL& c) { c.High = 99999999; }),
              "The OSL cell in Run 2, Set 1 has a stimulation time (s) (key \"High\") of 1E8; the "
              "reader takes above 0, up to 999999."),
      refused("an OSL stimulation of 0 s", osl([](TpxOSL& c) { c.High = 0; }),
              "The OSL cell in Run 2, Set 1 has a stimulation time (s) (key \"High\") of 0; the "
              "reader takes above 0, up to 999999."),
      refused("an OSL stimulation of 1,000,000 s (OS B 1E6)", osl([](TpxOSL& c) { c.High = 1000000; }),
              "The OSL cell in Run 2, Set 1 has a stimulation time (s) (key \"High\") of 1000000; the "
              "reader takes above 0, up to 999999."),
      passes("an OSL stimulation of 999,999 s (eleven days)", osl([](TpxOSL& c) { c.High = 999999; })),
      refused("an OSL light source without a letter", osl([](TpxOSL& c) { c.LightSource = 5; }),
              "The OSL cell in Run 2, Set 1 has a light source (key \"Lightsource\") of 5; the "
              "reader takes 0 to 4 or 8 to 11."),
      refused("10,000 OSL channels in all", osl([](TpxOSL& c) { c.NPoints = 9980; }),
              "The OSL cell in Run 2, Set 1 has a number of channels in all (key \"NPoints\" + "
              "\"Before\" + \"After\") of 10000; the reader takes 1 to 9999."),
      passes("9,999 OSL channels in all", osl([](TpxOSL& c) { c.NPoints = 9979; })),
      refused("a preheat of 1,000,000 °C (ST 1000000 5.00)", preheat(1000000, 5),
              "The Pre-Heat cell \"Preheat\" in Run 2, Set 1 has a temperature (key \"An_Temp\") of "
              "1000000; the reader takes 0 to 700."),
      refused("a preheat of 701 °C", preheat(701, 5),
              "The Pre-Heat cell \"Preheat\" in Run 2, Set 1 has a temperature (key \"An_Temp\") of "
              "701; the reader takes 0 to 700."),
      {"a preheat of 700 °C: only the aluminium-disc question", preheat(700, 5), {mbNo},
       {hot, kStopBeforeTheReader}, TMsgDlgType::mtConfirmation, mbYesNo, mbNone},
      refused("a preheat of 600 °C on a 500 °C reader",
              [&] {
                // 600 lies within the usual 700, so the refusal can come only from the configured
                // maximum, which also has to appear in the text as the upper limit.
                Config.nMaxTemp = 500;
                preheat(600, 5)();
              },
              "The Pre-Heat cell \"Preheat\" in Run 2, Set 1 has a temperature (key \"An_Temp\") of "
              "600; the reader takes 0 to 500."),
      refused("a preheat without a heating rate (ST 200 0.00)", preheat(200, 0),
              "The Pre-Heat cell \"Preheat\" in Run 2, Set 1 has a heating rate (key \"Rate\") of 0; "
              "the reader takes 0.01 to 9999."),
      refused("a preheat at 10,000 °C/s (ST 200 1E04)", preheat(200, 10000),
              "The Pre-Heat cell \"Preheat\" in Run 2, Set 1 has a heating rate (key \"Rate\") of 10000; "
              "the reader takes 0.01 to 9999."),
      passes("a preheat at 51 °C/s and one at 9,999 °C/s", [&] {
        // Two good rates in two runs. 9,999 is the highest that still fits into the four digits of
        // its line, while the case above shows 10,000 refused.
        preheat(200, 51)();
        auto c = HotPreheat(200);
        static_cast<TpxPreHeat&>(*c).Rate = 9999;
        seq.SetCell(3, 1, std::move(c));
      }),
      refused("a preheat held 1,234 s (WT 1.23E3)",
              [&] {
                auto c = HotPreheat(200);
                static_cast<TpxPreHeat&>(*c).An_Time = 1234;
                cell(std::move(c));
              },
              "The Pre-Heat cell \"Preheat\" in Run 2, Set 1 has a hold time (s) (key \"An_Time\") of 1234; "
              "the reader takes 0 to 999."),
      refused("a TL to 701 °C", tl(0, 701),
              "The TL cell in Run 2, Set 1 has a final temperature (key \"High\") of 701; the reader "
              "takes 0 to 700."),
      refused("a TL to 600 °C on a 500 °C reader",
              [&] {
                Config.nMaxTemp = 500;
                tl(0, 600)();
              },
              "The TL cell in Run 2, Set 1 has a final temperature (key \"High\") of 600; the reader "
              "takes 0 to 500."),
      passes("a TL to 500 °C on a 500 °C reader, and one to 0 °C",
             [&] {
               // Both limits themselves are accepted. 500 °C is not above 500, so the disc
               // question stays away and the case needs no answer.
               Config.nMaxTemp = 500;
               tl(0, 500)();
               tl(0, 0, 3)();
             }),
      refused("a TL after a preheat to 501 °C on a 500 °C reader",
              [&] {
                // The TL itself ends at 450 °C and is within range. It is the preheat inside the
                // same cell that is refused, which shows that PhTemp is checked as well as High,
                // and before the disc question.
                Config.nMaxTemp = 500;
                tl(501, 450)();
              },
              "The TL cell in Run 2, Set 1 has a preheat temperature (key \"PhTemp\") of 501; the reader "
              "takes 0 to 500."),
      refused("a beta dose at 701 °C", hotBeta(701),
              "The Irrad cell in Run 2, Set 1 has a temperature (key \"An_Temp\") of 701; the reader "
              "takes 0 to 700."),
      refused("a beta dose at 600 °C on a 500 °C reader",
              [&] {
                Config.nMaxTemp = 500;
                hotBeta(600)();
              },
              "The Irrad cell in Run 2, Set 1 has a temperature (key \"An_Temp\") of 600; the reader "
              "takes 0 to 500."),
      passes("a beta dose at 500 °C on a 500 °C reader, and a beta dose of 100,000 s",
             [&] {
               // The first cell has the hottest permitted dose, the second a dose of six digits,
               // the most its line can carry.
               Config.nMaxTemp = 500;
               hotBeta(500)();
               auto c = std::make_unique<TpxIrrad>();
               c->Irr_Type = 0;
               c->Irr_Time = 100000;
               seq.SetCell(3, 1, std::move(c));
             }),
      refused("a beta dose of 1,000,000 s (WT 1E6)",
              [&] {
                auto c = std::make_unique<TpxIrrad>();
                c->Irr_Time = 1000000;
                cell(std::move(c));
              },
              "The Irrad cell in Run 2, Set 1 has an irradiation time (s) (key \"Irr_Time\") of 1000000; "
              "the reader takes 0 to 999999."),
      refused("an illumination with the cell's default light source 0 (OS $1 10.0 1)", illum(0, 10),
              "The Illum cell in Run 2, Set 1 has a light source (key \"LightSource\") of 0; the "
              "reader takes 1 to 5."),
      refused("an illumination with light source 6", illum(6, 10),
              "The Illum cell in Run 2, Set 1 has a light source (key \"LightSource\") of 6; the "
              "reader takes 1 to 5."),
      passes("an illumination with light source 1", illum(1, 10)),
      refused("an LED illumination of 0 s (OS B 0.0 1)", illum(4, 0),
              "The Illum cell in Run 2, Set 1 has an illumination time (s) (key \"Bl_Time\") of 0; "
              "the reader takes above 0, up to 999999."),
      refused("a pause of 1,000,000 s (WT 1E6)", pause(1000000, 0),
              "The Pause cell in Run 2, Set 1 has a pause (s) (key \"An_Time\") of 1000000; "
              "the reader takes 0 to 999999."),
      passes("a pause of two days, and one of 999,999 s", [&] {
        // 172,800 s is two days, an ordinary long pause that must not be caught by the limit;
        // 999,999 s is the limit itself.
        pause(172800, 0)();
        seq.SetCell(3, 1, Pause(999999));
      }),
      refused("a nitrogen purge of 10,000 s (WT 1E4)", pause(10, 10000),
              "The Pause cell in Run 2, Set 1 has a nitrogen purge (s) (key \"N2Seconds\") "
              "of 10000; the reader takes 0 to 9999."),
      passes("a nitrogen purge of 9,999 s", pause(10, 9999)),
      refused("an LM-OSL with the lamp",
              [&] {
                // Source 1 is accepted for an ordinary OSL cell, whose list is 0 to 4 and 8 to 11.
                // The ramped kind has a shorter list of its own, so one common list for both would
                // let this cell through.
                auto c = std::make_unique<TpxRampOSL>();
                c->LightSource = 1;
                cell(std::move(c));
              },
              "The LM-OSL cell in Run 2, Set 1 has a light source (key \"Lightsource\") of 1; the "
              "reader takes 0, 2, 4 or 11."),
      refused("the first cell in the run order is named",
              [&] {
                // Set 2 needs samples of its own, or the checks would refuse it for having none.
                // Both cells hold a bad value, and the one in run 1, set 2 is named, so the checks
                // go through the sets of a run before they take the next run.
                seq.SetSetOptions(2, Set("3"));
                preheat(800, 5)();                        // run 2, set 1
                seq.SetCell(1, 2, Pause(1000000));        // run 1, set 2: first
              },
              "The Pause cell in Run 1, Set 2 has a pause (s) (key \"An_Time\") of 1000000; "
              "the reader takes 0 to 999999."),
  };
  RunCases(cases);
}

// The run-time estimate with its tenth of margin never wraps round ("-22369 days"): an estimate
// beyond 32 bits of seconds (24,855 days) cannot be right and is refused; one just inside is
// shown as it is. Time-resolved OSL cells of many accumulations over the two positions of set 1:
// 60 s + 2 x (accumulations x 100 s + 15 s hold + 30 s).
TEST_F(InitQuestions, TheRunTimeEstimateNeverWrapsRound) {
  const QString beyond =
      "The run time of this sequence comes to more than 24855 days, so one of its times or counts "
      "cannot be right. The sequence will not be started.";
  struct TCase {
    const char* name;
    int accumulations;
    QString text;     // the one message
    QString runTime;  // the start window's estimate
  };
  // For 9,000,000 accumulations: 60 + 2 x (900,000,000 + 45) = 1,800,000,150 s, with a tenth more
  // 1,980,000,165 s, which is 22,916 days, 16 hours and 2 minutes. For 10,000,000 the margin leads
  // to 2,200,000,165 s, above the 2,147,483,647 that 32 bits hold.
  const TCase cases[] = {
      {"the times held at the 32-bit limit", 2000000000, beyond, "-"},
      {"2,000,000,150 s, beyond the limit with its margin", 10000000, beyond, "-"},
      {"1,800,000,150 s, 1,980,000,165 s with its margin", 9000000, kStopBeforeTheReader,
       "22916 days 16 hrs  2 mins"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunCases({{c.name,
               [&] {
                 auto tr = std::make_unique<TpxTRPOSL>();
                 tr->Accumulate = c.accumulations;
                 tr->High = 100;
                 tr->PhTime = 15;
                 tr->Temperature = 0;
                 seq.SetCell(2, 1, std::move(tr));
                 // Takes away the pause that RunCases has put into run 1, so that the estimate
                 // comes from the time-resolved cell alone and agrees with the sum given above.
                 seq.SetCell(1, 1, nullptr);
               },
               {}, {c.text}, TMsgDlgType::mtError, mbOK, mbNone}});
    // A refused estimate leaves the label at the "-" of the window's first state, so no wrong
    // figure is ever shown there.
    EXPECT_EQ(engine->StartWindow.Text("lblRunTime"), c.runTime);
  }
  // 3,600 s and a tenth, 360 s, on top. This is the figure that the RunTimeText test turns into 1
  // hour and 6 minutes.
  EXPECT_EQ(TSequenceEngine::RunTimeWithMargin(3600), 3960);
  // With its tenth this would be 2,200,000,000 s. The result is held at the highest 32-bit value
  // and does not turn negative.
  EXPECT_EQ(TSequenceEngine::RunTimeWithMargin(2000000000), 2147483647);
}

TEST_F(InitQuestions, AttachmentsThatCannotStart) {
  const QString camera =
      "Camera initialisation failed.Connect camera or remove sample camera commands from the "
      "sequence";
  const QString spectrometer =
      "Spectrometer initialisation failed.Connect spectrometer or remove spectrometer commands "
      "from the sequence";
  auto photo = [this] { seq.SetCell(2, 1, std::make_unique<TpxPhoto>()); };
  // Detector 200 is the spectrometer, so an OSL cell that measures with it is what makes the
  // checks start the device.
  auto spectrum = [this] { seq.SetCell(2, 1, Osl(2, 200)); };
  auto timer = [this] {
    auto posl = std::make_unique<TpxPOSL>();
    posl->PTenabled = true;
    seq.SetCell(2, 1, std::move(posl));
  };
  // Each device is tried missing and present. A missing one refuses only because the sequence uses
  // it: the other tests of this fixture change none of these flags and get past the check.
  const std::vector<TQuestionCase> cases = {
      {"sample camera not connected",
       [&] {
         bCamera = false;
         photo();
       },
       {}, {camera}, TMsgDlgType::mtInformation, mbOK, mbNone},
      {"sample camera connected", photo, {}, {kStopBeforeTheReader}, TMsgDlgType::mtError, mbOK,
       mbNone},
      {"spectrometer fails to start",
       [&] {
         bSpectrometer = false;
         spectrum();
       },
       {}, {spectrometer}, TMsgDlgType::mtInformation, mbOK, mbNone},
      {"spectrometer starts", spectrum, {}, {kStopBeforeTheReader}, TMsgDlgType::mtError, mbOK,
       mbNone},
      {"photon timer board missing",
       [&] {
         bPTThere = false;
         timer();
       },
       {},
       {"No Photon Timer board installed\nInstall board or remove check mark in \"Enable Photon "
        "timer\" check box "},
       TMsgDlgType::mtInformation, mbOK, mbNone},
      {"photon timer at 1000 ps",
       [&] {
         // The second known base resolution. RunCases sets 250, so the two accepted values are
         // both covered.
         nBaseRes = 1000;
         timer();
       },
       {}, {kStopBeforeTheReader}, TMsgDlgType::mtError, mbOK, mbNone},
  };
  RunCases(cases);
}

TEST_F(InitQuestions, TheSingleGrainDefaultPosition) {
  const QString question =
      "Do you want to use the default position \r\n(  150,  -20 µm) and angle (1.5°) for all the "
      "SG discs?\r\nIf \"No\" the stored individual positions from last run are used";
  struct TCase {
    const char* name;
    bool queued;
    std::vector<TModalResult> answers;
    QStringList texts;
    bool copied;  // entries 1..48 take entry 0's position
  };
  const std::vector<TCase> cases = {
      {"Yes", false, {mbYes}, {question, kStopBeforeTheReader}, true},
      {"No", false, {mbNo}, {question, kStopBeforeTheReader}, false},
      {"queued run: not asked", true, {}, {kStopBeforeTheReader}, false},
  };
  // DiscTable is a global that the Yes case overwrites from entry 1 to 48, so it is kept here and
  // put back at the end for the other tests.
  const auto saved = DiscTable;
  for (const TCase& c : cases) {
    DiscTable[0].XCentreDistance = 150;
    DiscTable[0].YCentreDistance = -20;
    DiscTable[0].ScannerAngle = 1.5f;
    // Each position gets values of its own, unlike those of entry 0, so that a copied entry and an
    // untouched one cannot be mistaken for each other.
    for (int p = 1; p <= 48; ++p) {
      DiscTable[size_t(p)].XCentreDistance = 1000 + p;
      DiscTable[size_t(p)].YCentreDistance = 2000 + p;
      DiscTable[size_t(p)].ScannerAngle = float(p);
    }
    // More than one text means that the question came first, a confirmation with No as its
    // default. With one text the first and only message is the error about the background time.
    RunCases({{c.name,
               [&] {
                 // Set in the prepare because RunCases puts bNoQuestions back to false before each
                 // case.
                 bNoQuestions = c.queued;
                 seq.SetCell(2, 1, std::make_unique<TpxSGOSL>());
               },
               c.answers, c.texts, c.texts.size() > 1 ? TMsgDlgType::mtConfirmation : TMsgDlgType::mtError,
               c.texts.size() > 1 ? mbYesNo : mbOK, c.texts.size() > 1 ? mbNo : mbNone}});
    SCOPED_TRACE(c.name);
    // The first, a middle and the last entry stand for the whole range. An end that was left out
    // of the copying would show here.
    for (int p : {1, 24, 48}) {
      const TDiscRec& d = DiscTable[size_t(p)];
      EXPECT_EQ(d.XCentreDistance, c.copied ? 150 : 1000 + p) << p;
      EXPECT_EQ(d.YCentreDistance, c.copied ? -20 : 2000 + p) << p;
      EXPECT_EQ(d.ScannerAngle, c.copied ? 1.5f : float(p)) << p;
    }
  }
  DiscTable = saved;
}

// A sequence above 500 °C that also uses the single-grain system: the aluminium-disc question
// comes first, and only its No lets the single-grain question follow.
TEST_F(InitQuestions, TheTemperatureQuestionComesBeforeTheSingleGrainOne) {
  const QString hot = "Temperature in sequence above 500°C\nDo you use aluminium disks ?";
  const QString grain =
      "Do you want to use the default position \r\n(    0,    0 µm) and angle (0.0°) for all the "
      "SG discs?\r\nIf \"No\" the stored individual positions from last run are used";
  const auto saved = DiscTable;
  DiscTable[0].XCentreDistance = 0;
  DiscTable[0].YCentreDistance = 0;
  DiscTable[0].ScannerAngle = 0;
  auto both = [this] {
    seq.SetCell(2, 1, HotPreheat(501));
    seq.SetCell(3, 1, std::make_unique<TpxSGOSL>());
  };
  // In the first case the two No answers mean different things: no aluminium discs, so go on, and
  // then no default position, so keep the stored ones. In the second a single Yes is given, and
  // the check for unused answers confirms that no further question came.
  RunCases({
      {"other discs: both, the temperature first", both, {mbNo, mbNo}, {hot, grain, kStopBeforeTheReader},
       TMsgDlgType::mtConfirmation, mbYesNo, mbNone},
      {"aluminium discs: refused before the single-grain question", both, {mbYes}, {hot},
       TMsgDlgType::mtConfirmation, mbYesNo, mbNone},
  });
  DiscTable = saved;
}

// ---- The reader checks ------------------------------------------------------------------------

// Each case runs the whole checks against the simulated reader; questions get the answers given.
struct TReaderCase {
  const char* name;
  std::function<void()> prepare;
  std::vector<TModalResult> answers;
  QStringList texts;  // every message, in order
  bool started;
};

// Tests that run the checks through to the simulated reader. The background time is 1 s here, so
// nothing stops the checks early, and a count is at the same time the rate per second.
class InitReader : public Init {
protected:
  void RunCases(const std::vector<TReaderCase>& cases,
                const std::function<void(const TReaderCase&)>& check = nullptr) {
    for (const TReaderCase& c : cases) {
      SCOPED_TRACE(c.name);
      ResetTestConfig();
      TScopedSetup::Reset();
      Config.nCarouselTiming = 50;
      // The simulated reader keeps what earlier cases did to it, so its version, counting rates
      // and status byte are set again each time, before the case's prepare changes one of them.
      sim->SetRevision(4, 51);
      sim->SetDeadTime(0);  // counts as they are
      sim->SetCountRate(20);
      sim->SetValue("calledrate", 50000);
      sim->SetStatusByte(2, 0);
      seq.ClearGrid();
      seq.SeqOptions->BGCountTime = 1;
      seq.SetSetOptions(1, Set("1-2"));
      seq.SetCell(1, 1, Pause(1));
      prompter.Shown.clear();
      prompter.Answers.assign(c.answers.begin(), c.answers.end());
      c.prepare();
      Heard();
      // The record is emptied just before the checks, so that the check function afterwards sees
      // the lines of this case alone.
      sim->ClearReceived();
      EXPECT_EQ(engine->InitialiseSequence(seq), c.started);
      EXPECT_EQ(prompter.Texts(), c.texts);
      EXPECT_TRUE(prompter.Answers.empty());
      EXPECT_FALSE(ctr->bConnected);
      // Called last, when the window, the engine and the lines heard still belong to this case.
      if (check) check(c);
    }
  }
  void TearDown() override {
    ResetTestConfig();
    Init::TearDown();
  }
  TScopedSetup setup;
};

TEST_F(InitReader, TLWithZeroChannelsNeedsControllerSoftware408) {
  const QString refused =
      "The sequence contains low-level TL commands with zero channels. This is not compatible "
      "with the older version of the Quenta software being used. Please upgrade the Controller "
      "software to the latest version.";
  auto zero = [this](int major, int minor) {
    return [this, major, minor] {
      sim->SetRevision(major, minor);
      auto raw = std::make_unique<TpxBasic>();
      // The last number of the raw line is the count of channels, here 0. The case with 100 in its
      // place passes on the same old version, so it is the zero that is refused.
      raw->lstBasics = QStringList{"TL 200 5 0"};
      seq.SetCell(2, 1, std::move(raw));
    };
  };
  // The limit is 4.08, compared by the major number first: 3.99 is refused although 99 is more
  // than 8. A major number of 0 is let through without a comparison.
  const std::vector<TReaderCase> cases = {
      {"4.07", zero(4, 7), {}, {refused}, false},
      {"3.99", zero(3, 99), {}, {refused}, false},
      {"1.00", zero(1, 0), {}, {refused}, false},
      {"4.08", zero(4, 8), {}, {}, true},
      {"5.00", zero(5, 0), {}, {}, true},
      {"0.50 (no revision gate)", zero(0, 50), {}, {}, true},
      {"4.07 with channels",
       [this] {
         sim->SetRevision(4, 7);
         auto raw = std::make_unique<TpxBasic>();
         raw->lstBasics = QStringList{"TL 200 5 100"};
         seq.SetCell(2, 1, std::move(raw));
       },
       {}, {}, true},
  };
  RunCases(cases, [this](const TReaderCase& c) {
    // A refusal comes before the reader's status is read.
    EXPECT_EQ(Heard().contains("NP"), c.started);
  });
}

// Without filter changers the calibration LED is counted; more than 20 times the dark count with a
// light source other than infrared warns of detection filters that pass blue light.
TEST_F(InitReader, ThePMTWarningAboveTwentyTimesTheDarkCount) {
  const QString warning =
      "Calibration LED gives (2001 cts/s), whereas the darkcount is (100 cts/s). This means that "
      "you have detection filters that transmit in the blue. You could damage your PMT if you use "
      "non-IR optical stimulation. Continue to run the sequence anyway?";
  auto reader = [this](int calLED, int lightSource) {
    return [this, calLED, lightSource] {
      sim->SetCountRate(100);
      // The LED's rate comes on top of the dark rate of 100, so 100 is taken off here to make the
      // total counted equal to calLED.
      sim->SetValue("calledrate", calLED - 100);
      seq.SetCell(2, 1, Osl(lightSource));
    };
  };
  // Twenty times 100 is 2,000. That value itself passes and 2,001 warns, so the limit is strict.
  // The same 2,001 with infrared light raises no warning.
  const std::vector<TReaderCase> cases = {
      {"2,001 with blue light, No", reader(2001, 4), {mbNo}, {warning}, false},
      {"2,001 with blue light, Yes", reader(2001, 4), {mbYes}, {warning}, true},
      {"2,000 with blue light", reader(2000, 4), {}, {}, true},
      {"2,001 with infrared only", reader(2001, 2), {}, {}, true},
      {"2,001 with filter changers: not counted",
       [&] {
         // The settings of the first case with one difference: with filter changers the LED is not
         // counted at all, so there is no figure that could warn.
         reader(2001, 4)();
         Config.bFltChanger = true;
       },
       {}, {}, true},
  };
  RunCases(cases, [this](const TReaderCase& c) {
    // The expected result is read from the name of the case, here and in the line on CalibLED, so
    // a renamed case changes what is expected of it.
    const bool counted = QString(c.name).indexOf("filter changers") < 0;
    const QStringList heard = Heard();
    EXPECT_EQ(heard.contains("CO"), counted);
    if (counted) {
      EXPECT_EQ(engine->CalibLED, QString(c.name).startsWith("2,001") ? 2001 : 2000);
      EXPECT_EQ(engine->DarkCount, 100);
      EXPECT_TRUE(engine->StartWindow.Checked("chkCalLED"));
    }
    if (!prompter.Shown.isEmpty()) {
      EXPECT_EQ(prompter.Shown[0].Type, TMsgDlgType::mtWarning);
      EXPECT_EQ(prompter.Shown[0].Buttons, mbYesNo);
    }
  });
}

TEST_F(InitReader, TheXRayInterlock) {
  const QString question =
      "X-ray control is not ready for use and the sequence uses the X-ray irradiation. Do you "
      "want to continue anyway?";
  auto xray = [this](int byte2) {
    return [this, byte2] {
      sim->SetStatusByte(2, byte2);
      auto irr = std::make_unique<TpxIrrad>();
      irr->SetIrrType(2);
      irr->Irr_Time = 10;
      seq.SetCell(2, 1, std::move(irr));
    };
  };
  // Readiness is one bit, worth 64, and the other bits must not matter: 64 + 1 + 128 counts as
  // ready, 1 + 128 does not. Comparing the whole byte with 64 would fail the second case.
  const std::vector<TReaderCase> cases = {
      {"ready", xray(64), {}, {}, true},
      {"ready among other bits", xray(64 + 1 + 128), {}, {}, true},
      {"not ready, No", xray(0), {mbNo}, {question}, false},
      {"not ready (other bits), Yes", xray(1 + 128), {mbYes}, {question}, true},
      {"no X-ray cell: not read", [this] { sim->SetStatusByte(2, 0); }, {}, {}, true},
  };
  RunCases(cases, [this](const TReaderCase& c) {
    const TStartWindowState& w = engine->StartWindow;
    const bool used = QString(c.name).indexOf("no X-ray") < 0;
    EXPECT_EQ(w.Checked("chkXRay"), used);
    EXPECT_EQ(w.Visible("chkXRayInterlock"), used);
    // "not ready" does not begin with "ready", so this is true for the first two cases only. Even
    // when Yes lets the run start, the interlock stays unticked.
    EXPECT_EQ(w.Checked("chkXRayInterlock"), QString(c.name).startsWith("ready"));
    // Status byte 2 is read only for a sequence that uses X-rays, so others cannot be held up by
    // it.
    EXPECT_EQ(Heard().contains("RS 2"), used);
    if (!prompter.Shown.isEmpty()) {
      EXPECT_EQ(prompter.Shown[0].Type, TMsgDlgType::mtConfirmation);
      EXPECT_EQ(prompter.Shown[0].Buttons, mbYesNo);
      EXPECT_EQ(prompter.Shown[0].Default, mbNo);
    }
  });
}

// With a detector changer the dark count is measured at each detector position the sequence uses.
TEST_F(InitReader, DarkCountPerDetectorPosition) {
  struct TExpect {
    QString det1, det2;
  };
  // Belongs to the cases below by its order: the check function takes the next entry at each call,
  // so the two lists have to be kept in step.
  const std::vector<TExpect> expect = {{"20", "-"}, {"-", "20"}, {"20", "20"}, {"-", "-"}};
  auto changer = [this](std::vector<int> dets) {
    return [this, dets] {
      Config.nHeadType = 1;
      Config.bDetChanger = true;
      // With a filter changer the calibration LED is not counted, so the dark counts are the only
      // counts made.
      Config.bFltChanger = true;
      int run = 2;
      for (int d : dets) seq.SetCell(run++, 1, Osl(2, d));
    };
  };
  // Detector 31 sits at position 1 and 32 at position 2. The third case names them the other way
  // round, and each figure must still land at its own position. Without a photomultiplier cell
  // neither is measured, both labels show "-", and the run may start.
  const std::vector<TReaderCase> cases = {
      {"position 1", changer({31}), {}, {}, true},
      {"position 2", changer({32}), {}, {}, true},
      {"positions 1 and 2", changer({32, 31}), {}, {}, true},
      {"no photomultiplier cell", changer({}), {}, {}, true},
  };
  size_t i = 0;
  RunCases(cases, [&](const TReaderCase&) {
    const TExpect& e = expect[i++];
    const QStringList heard = Heard();
    EXPECT_EQ(heard.contains("DU 1"), e.det1 != "-");
    EXPECT_EQ(heard.contains("DU 2"), e.det2 != "-");
    EXPECT_EQ(engine->DetDarkCountS[1], e.det1);
    EXPECT_EQ(engine->DetDarkCountS[2], e.det2);
    EXPECT_EQ(engine->StartWindow.Text("lblDarkCount1"), "Det 1: " + e.det1 + " cts/s");
    EXPECT_EQ(engine->StartWindow.Text("lblDarkCount2"), "Det 2: " + e.det2 + " cts/s");
  });
}

}  // namespace

// A reader left as a killed run left it (a source open, the heater on, the sample up): the checks
// read its state before anything moves it, say what they found, switch it off, lower the lift
// after the sample has cooled to the sequence's lift temperature, and go on to a start.
TEST_F(Init, AReaderLeftUnsafeIsToldMadeSafeAndTheChecksGoOn) {
  struct TCase {
    const char* name;
    std::vector<std::pair<const char*, int>> values;  // the simulated reader's state
    QString found;                                    // what the box says was found
    QStringList lines;                                // the lines that made it safe, in order
  };
  // "CA" comes first and, where the lift is up, "LD" last, so that the sample cools with the
  // heater off before it is lowered. In the last case the order of the state values differs from
  // that of the texts and lines, which shows that the checks use an order of their own.
  const std::vector<TCase> cases = {
      {"heater on, lift up", {{"heater", 1}, {"lift", 1}}, "the heater on, the lift up", {"CA", "HD", "LD"}},
      {"lift up", {{"lift", 1}}, "the lift up", {"CA", "LD"}},
      {"beta on", {{"beta", 1}}, "the beta source on", {"CA", "BC"}},
      {"all at once",
       {{"heater", 1}, {"beta", 1}, {"lamp", 1}, {"shutter", 1}, {"blue", 1}, {"lift", 1}},
       "the heater on, the beta source on, the shutter open, the lamp on, the blue diodes on, the lift up",
       {"CA", "HD", "BC", "SC", "LC", "BD OFF", "LD"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    seq.ClearGrid();
    seq.SetSetOptions(1, Set("1"));
    seq.SetCell(1, 1, Pause(10));
    seq.SeqOptions->RaiseLiftTemp = 100;
    prompter.Shown.clear();
    // The last checks' closing "CA" (which switches off what gives heat, light or dose) is in
    // before the reader is left unsafe.
    if (&c != &cases.front()) {
      // On an empty list the index is -1, for which value() gives an empty string, so the wait
      // simply goes on. The first case has no checks before it and nothing to wait for.
      ASSERT_TRUE(WaitFor([&] { return sim->HeardLines().value(sim->HeardLines().size() - 1) == "CA"; }));
    }
    for (const auto& [k, v] : c.values) sim->SetValue(k, v);
    const bool heated = sim->Value("heater") != 0;
    // 200 °C is above the lift temperature of 100, so a lift lowered at once would be noticed
    // below. Without the heater on there is nothing to wait for.
    if (heated) sim->SetTemperature(1, 200);
    sim->ClearReceived();
    ASSERT_TRUE(engine->InitialiseSequence(seq)) << prompter.Texts().join("\n").toStdString();
    // Told once, and how it was made safe.
    const QString text = "The reader was found as an earlier run left it, with " + c.found +
                         ".\r\nIt was made safe (" + c.lines.join(", ") + ") before the checks went on.";
    ASSERT_EQ(prompter.Shown.size(), 1) << prompter.Texts().join("\n").toStdString();
    EXPECT_EQ(prompter.Shown[0].sText, text);
    EXPECT_EQ(prompter.Shown[0].Type, TMsgDlgType::mtWarning);
    // The lines, in order, before the turntable moved; the lift down only once the sample had
    // cooled to the lift temperature.
    QStringList heard = Heard();
    // Reads of status and temperature are repeated while the checks wait, so their number depends
    // on timing. Without them the rest of the list can be compared line by line.
    heard.removeAll("RS 0");
    heard.removeAll("RS 1");
    heard.removeAll("RS 3");
    heard.removeAll("RS 4");
    heard.removeAll("RS 5");
    heard.removeAll("RT 1");
    // From the first line after the login.
    heard = heard.mid(heard.indexOf("RA 19") + 1);
    const int np = int(heard.indexOf("NP"));
    // Turns down two results at once: -1, when the turntable never moved, and 0, when it moved
    // before any line that switches something off.
    ASSERT_GT(np, 0) << heard.join(", ").toStdString();
    EXPECT_EQ(heard.mid(0, int(c.lines.size())), c.lines) << heard.join(", ").toStdString();
    if (heated) {
      // The temperature at the moment the lift went down, as the simulated reader noted it. The
      // order of the lines alone would not show that the checks had waited.
      EXPECT_LE(sim->LiftDownTemperature(), 100.0);
    }
    EXPECT_EQ(ReaderSwitchesOn(*sim), QStringList());
    // The reader refuses, for one, to turn the carousel with the lift up, so no refusal at all
    // confirms that the lines came in an order it accepts.
    EXPECT_EQ(sim->Refusals(), 0);
  }
}
