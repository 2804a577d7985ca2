// The checks before a run: refusals with their texts, the carousel decision against the
// simulated reader, and the values the reader checks read.
#include <gtest/gtest.h>

#include "link/passwords.h"
#include "runner_sim.h"

namespace {

using Init = RunnerSimTest;

TEST(RunTimeText, DaysHoursMinutes) {
  // 3,600 s plus its tenth.
  EXPECT_EQ(TSequenceEngine::RunTimeText(3960), " 0 days  1 hrs  6 mins");
  EXPECT_EQ(TSequenceEngine::RunTimeText(2 * 86400 + 13 * 3600 + 59 * 60 + 59),
            " 2 days 13 hrs 59 mins");
}

TEST_F(Init, ShortSequenceOnMatchingCarouselStarts) {
  seq.SetSetOptions(1, Set("1-3"));
  seq.SetCell(1, 1, Pause(10));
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
  const TStartChecks& w = engine->StartWindow;
  EXPECT_EQ(w.Text("lblSeqName"), "sar.SEQ");
  EXPECT_EQ(w.Text("lblCmdFileVersion"), "Cmd file: 4.41 (rec. 4.41)");
  EXPECT_EQ(w.Text("lblQuentaVersion"), "Quenta: 4.51 (rec. 4.10)");
  EXPECT_EQ(w.Text("chkCarouselSize"), "Quenta Carousel Size : 48");
  EXPECT_EQ(w.Text("lblSystemID"), "System ID: 1234");
  EXPECT_EQ(w.Text("lblBaudRate"), "Baud Rate: 57600");
  // The simulated photomultiplier counts 20 a second in the dark.
  EXPECT_EQ(engine->DetDarkCountS[1], "20");
  EXPECT_EQ(w.Text("lblDarkCount1"), "20 cts/s");
  EXPECT_NEAR(engine->DarkCount, 40, 1);
  EXPECT_TRUE(w.Checked("chkDarkCount"));
  EXPECT_TRUE(w.Text("lblTime").endsWith("s per position)")) << w.Text("lblTime").toStdString();
}

TEST_F(Init, CountDownCancelledRefuses) {
  seq.SetSetOptions(1, Set("1"));
  seq.SetCell(1, 1, Pause(10));
  nCountDownResult = 2;
  EXPECT_FALSE(engine->InitialiseSequence(seq));
  EXPECT_FALSE(engine->bSequenceInitialised);
  EXPECT_FALSE(engine->StartWindow.Shown());
}

// Refusals before the reader is reached: the text, the box, and no line sent.
TEST_F(Init, RefusalsBeforeTheReader) {
  struct TCase {
    const char* name;
    std::function<void()> prepare;
    QString text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
  };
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
         Config.nPhotonTimer = 0;
         seq.SetCell(1, 1, Pause(1));
         auto posl = std::make_unique<TpxPOSL>();
         posl->PTenabled = true;
         seq.SetCell(1, 1, std::move(posl));
       },
       " No Photon Timer model selected in System Options", TMsgDlgType::mtInformation, mbOK},
      {"unknown base resolution",
       [this] {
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
    ResetTestConfig();
    Config.nCarouselTiming = 50;
    seq.ClearGrid();
    seq.SeqOptions->BGCountTime = 1;
    seq.SetSetOptions(1, Set("1-2"));
    seq.SetCell(1, 1, Pause(1));
    TTempMachine::WriteFile(machine.ProgramDir() + "/TLQNLL.CMD",
                            "[INFO]\r\nVersion=4\r\nRevision=41\r\n");
    prompter.Shown.clear();
    c.prepare();
    EXPECT_FALSE(engine->InitialiseSequence(seq));
    EXPECT_FALSE(engine->bSequenceInitialised);
    EXPECT_FALSE(engine->StartWindow.Shown());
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
    Config.nBetaCal = uint8_t(c.index);
    engine->InitialiseSequence(seq);
    EXPECT_TRUE(engine->StartWindow.Checked("chkBeta"));
    EXPECT_EQ(engine->StartWindow.Text("lblBetaDRcal"), c.label) << c.index;
  }
}

// The controller's carousel setting against the measured one and the positions the sequence
// uses.
TEST_F(Init, CarouselSetUpFor24Measured48AltersTheSetting) {
  sim->SetParam(10, "24");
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
  const int ep = heard.indexOf("EP " + PrivilegedModePassword());
  ASSERT_GE(ep, 0);
  EXPECT_EQ(heard.value(ep + 1), "SA 10 48");
  EXPECT_EQ(heard.value(ep + 2), "EP");
  EXPECT_EQ(sim->Param(10), "48");
  EXPECT_EQ(engine->StartWindow.Text("chkCarouselSize"), "Quenta Carousel Size : 48");
  // The password never reaches the run display.
  for (const QString& l : memo.Lines) EXPECT_FALSE(l.contains(PrivilegedModePassword()));
}

TEST_F(Init, CarouselWriteNotTakenRefuses) {
  sim->SetParam(10, "24");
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

TEST_F(Init, CarouselDecisions) {
  struct TCase {
    const char* name;
    QString configured;
    double stepSeconds;
    QString interval;
    TModalResult answer;
    bool started;
    QString textStart;
    TMsgDlgButtons buttons;
  };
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
    sim->SetParam(10, c.configured);
    sim->SetCarouselStepSeconds(c.stepSeconds);
    seq.ClearGrid();
    seq.SetSetOptions(1, Set(c.interval));
    seq.SetCell(1, 1, Pause(1));
    prompter.Shown.clear();
    prompter.Answers = {c.answer};
    EXPECT_EQ(engine->InitialiseSequence(seq), c.started);
    ASSERT_GE(prompter.Shown.size(), 1);
    EXPECT_TRUE(prompter.Shown[0].sText.startsWith(c.textStart))
        << prompter.Shown[0].sText.toStdString();
    EXPECT_EQ(prompter.Shown[0].Buttons, c.buttons);
    EXPECT_EQ(sim->Param(10), c.configured);  // nothing written
    EXPECT_FALSE(ctr->bConnected);
  }
}

TEST_F(Init, MissingReplyInTheReaderChecksRefuses) {
  seq.SetSetOptions(1, Set("1"));
  seq.SetCell(1, 1, Pause(1));
  quenta::TFaults f;
  f.bSilent = false;
  f.nDropLines = 100;
  f.sOnlyFor = "RB";
  sim->SetFaults(f);
  EXPECT_FALSE(engine->InitialiseSequence(seq));
  ASSERT_FALSE(prompter.Shown.isEmpty());
  EXPECT_TRUE(prompter.LastText().endsWith(
      "The checks of the reader did not complete, so the sequence will not be started."));
  EXPECT_FALSE(ctr->bConnected);
  EXPECT_FALSE(engine->bSequenceInitialised);
}

}  // namespace
