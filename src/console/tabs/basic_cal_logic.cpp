/*
 * Turns button clicks into numbered driver board commands and their replies into text for the
 * view. The user's entries are checked first; then Run carries out the exchange as a single busy
 * operation, and the group writes end in CheckWritten, which compares the board's values with
 * those sent. Each reply is held in Board, so values must be taken from it before the next
 * command. The EEPROM backup and restore work byte by byte in the same frame, with BaseUnitFile
 * translating between the block and its file form.
 */
#include "console/tabs/basic_cal_logic.h"

#include <QDir>
#include <algorithm>
#include <QFile>

#include "link/vusk/base_unit_file.h"
#include "platform/bounded_read.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "platform/safe_file.h"

namespace {

const char* const kCalPointsInvalid = "Number of cal points not valid";
const char* const kSaveTitle = "Save Base Unit data to file";
const char* const kLoadTitle = "Load Base Unit data from file";
// Appended directly to a file name, hence the leading space.
const char* const kCannotOpen = " cannot be opened";

// How often the block progress bar is redrawn while bytes go back and forth.
constexpr int kProgressStep = 16;

}  // namespace

// Board is declared before the reference member w and so is initialised first; the w passed to it
// is the constructor's parameter, not the member that is still unbound.
TBasicCalLogic::TBasicCalLogic(THelmdeckLogic& w) : Board(w), w(w) {
  w.SetTab(THelmdeckTabId::BasicCalibration, this);
}

TBasicCalLogic::~TBasicCalLogic() {
  // The slot is emptied only if it still points here, so a tab registered later in the same place
  // is left alone.
  if (w.Tab(THelmdeckTabId::BasicCalibration) == this)
    w.SetTab(THelmdeckTabId::BasicCalibration, nullptr);
}

// The position in this list is the light source number sent to the board, so the order must not
// change.
const QStringList& TBasicCalLogic::LightSources() {
  static const QStringList l = {QStringLiteral("Blue"), QStringLiteral("IR"),
                                QStringLiteral("Green")};
  return l;
}

QString TBasicCalLogic::FileFilter() {
  return QStringLiteral("Base Unit data (*.dat);;All files (*.*)");
}

// A folder error ends here, so the file dialogs can still be opened, with an empty start folder.
QString TBasicCalLogic::StartFolder() {
  try {
    return MakerFolder();
  } catch (const EFolderError&) {
    return QString();
  }
}

void TBasicCalLogic::SelectLightSource(int index) {
  if (index < 0 || index >= LightSources().size()) return;
  View.nLightSource = index;
  Changed();
}

void TBasicCalLogic::SetBlockSize(int size) {
  View.nBlockSize = std::clamp(size, 1, BaseUnitFile::nMaxBlock);
  Changed();
}

void TBasicCalLogic::SetV_led(int value) {
  View.nV_led = std::clamp(value, 0, 65535);
  Changed();
}

// The text is recorded even when it is refused, together with the value in force after the
// attempt. Typing 300 sets 300 and records it; typing abc next leaves 300 in force but records
// abc, which BasicTypedOk refuses when the value is about to be used. The value must be set before
// the entry is recorded, or the entry would carry the previous one.
void TBasicCalLogic::TypedV_led(const QString& text) {
  double v = 0;
  if (TypedNumber(text, 0, 65535, 0, v)) SetV_led(int(v));
  View.V_ledTyped = TTypedEntry{true, text, double(View.nV_led)};
}

void TBasicCalLogic::TypedBlockSize(const QString& text) {
  double v = 0;
  if (TypedNumber(text, 1, BaseUnitFile::nMaxBlock, 0, v)) SetBlockSize(int(v));
  View.BlockSizeTyped = TTypedEntry{true, text, double(View.nBlockSize)};
}

namespace {
// A typed text that still counts for `held` and is not a whole number of [min, max]: refused
// with the message (false).
bool BasicTypedOk(const TTypedEntry& e, double held, const char* box, double min, double max) {
  double v = 0;
  return !e.Counts(held) || CheckTyped(QString::fromUtf8(box), e.sText, min, max, 0, v);
}
}  // namespace

void TBasicCalLogic::SetCheckSafeFilter(bool on) {
  w.View.bCheckSafeFilter = on;
  Changed();
}

// A call made while another body runs, or while offline, does nothing. A return inside a body
// leaves only the lambda, so the busy state is still ended below. Handlers that show messages or
// dialogs first repeat the same guard themselves, because this one would come too late for them.
template <typename F>
void TBasicCalLogic::Run(F body) {
  if (bRunning || !w.bOnline) return;
  bRunning = true;
  THelmdeckLogic::TLinkUse use(w);  // one operation: a reply that does not come ends it
  w.Complete(true);
  body();
  bRunning = false;
  w.Complete(false);
}

// The value is assigned only on success. An empty text fails the first test; 70000 is a valid
// integer and fails the second, which names the box.
bool TBasicCalLogic::ParseWord(const QString& text, const QString& label, int& value) {
  int v = 0;
  if (!TryStrToInt(text.trimmed(), v)) {
    ShowError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return false;
  }
  if (v < 0 || v > 65535) {
    ShowError(QStringLiteral("%1 %2 is out of range: the board takes 0 to 65535.").arg(label).arg(v));
    return false;
  }
  value = v;
  return true;
}

// Only texts that are no integer are replaced. A number such as 70000 stays in the box and is
// refused later by ParseWord.
int TBasicCalLogic::NormaliseIntegration(QString& box) {
  int v = 0;
  if (!TryStrToInt(box.trimmed(), v)) {
    v = 100;
    box = QStringLiteral("100");
  }
  return v;
}

bool TBasicCalLogic::CheckWritten(int readCmd, int c, const std::vector<TWritten>& written) {
  // A line damaged on its way to the board stores another value (or none) with a reply that
  // looks right: only the board's own values, read back, prove the write.
  if (!Board.Pass(readCmd, {View.nLightSource}, c)) {
    ShowError(QStringLiteral("The values written could not be read back from the driver board: "
                             "the write is not confirmed. Read the group to see what the board "
                             "holds, or write again."));
    return false;
  }
  // All values are compared before anything is shown, so one message lists every difference of the
  // group.
  QStringList differ;
  for (const TWritten& v : written) {
    // Replies carry a word as two values, high byte first, so words are found at 1, 3, 5 and so
    // on. A byte entry must be read with R, since Word would mix in the value after it.
    const int held = v.bByte ? Board.R(v.nAt) : Board.Word(v.nAt);
    if (held != v.nValue)
      differ << QStringLiteral("%1 = %2 where %3 was written").arg(v.sName).arg(held).arg(v.nValue);
  }
  if (differ.isEmpty()) return true;
  ShowError(QStringLiteral("The driver board (%1) does not hold what was written: %2.\r\n"
                           "Write again to correct it.")
                .arg(LightSources().value(View.nLightSource), differ.join(QStringLiteral("; "))));
  return false;
}

void TBasicCalLogic::ShowFour(const std::vector<int>& v, int first) {
  // Joins two reply values, high byte first: 3 and 32 give 3 * 256 + 32 = 800. A pair that lies
  // beyond the end of the reply gives 0 instead of reading past the vector.
  const auto word = [&](int i) {
    return i + 1 < int(v.size()) ? (v[size_t(i)] & 0xFF) * 256 + (v[size_t(i + 1)] & 0xFF) : 0;
  };
  View.sV_FB = QString::number(word(first));
  View.sV_cur = QString::number(word(first + 2));
  View.sV_FB_dev = QString::number(word(first + 4));
  View.sV_cur_dev = QString::number(word(first + 6));
}

// ---- Feed-back calibration parameters -------------------------------------------------------

void TBasicCalLogic::ReadFeedbackClick() {
  Run([this] {
    // On a failed read the boxes keep their earlier texts; the same holds for the other group
    // reads.
    if (!Board.Pass(19, {View.nLightSource}, 9)) return;
    View.sMaxV_FB = QString::number(Board.Word(1));
    View.sAbsMaxV_led = QString::number(Board.Word(3));
    View.sAbsMaxV_cur = QString::number(Board.Word(5));
  });
}

void TBasicCalLogic::WriteFeedbackClick() {
  // Checked before parsing, so that a click while busy or offline brings no message about the
  // boxes.
  if (bRunning || !w.bOnline) return;
  int a = 0, b = 0, c = 0;
  // The first box that fails stops the chain, so only one message appears and nothing has been
  // sent yet.
  if (!ParseWord(View.sMaxV_FB, QStringLiteral("MaxV_FB"), a) ||
      !ParseWord(View.sAbsMaxV_led, QStringLiteral("AbsMaxV_led"), b) ||
      !ParseWord(View.sAbsMaxV_cur, QStringLiteral("AbsMaxV_cur"), c))
    return;
  Run([&] {
    Board.OpenPrivileged();
    // Command 20 writes what command 19 reads. Each word goes out as high and low byte: 800 is
    // sent as 3 and 32. The list for CheckWritten uses the same reply positions as
    // ReadFeedbackClick, and the two must stay in step.
    if (Board.Pass(20, {View.nLightSource, a >> 8, a & 0xFF, b >> 8, b & 0xFF, c >> 8, c & 0xFF}, 3))
      CheckWritten(19, 9, {{"MaxV_FB", 1, a}, {"AbsMaxV_led", 3, b}, {"AbsMaxV_cur", 5, c}});
    // Reached after a failed command and a failed check alike. A return placed above it would
    // leave the privileged mode open.
    Board.ClosePrivileged();
  });
}

// ---- Integration time parameters ------------------------------------------------------------

void TBasicCalLogic::ReadIntegrationClick() {
  Run([this] {
    if (!Board.Pass(28, {View.nLightSource}, 9)) return;
    View.sLongIntTime = QString::number(Board.Word(1));
    View.sShortIntTime = QString::number(Board.Word(3));
    View.sVThres = QString::number(Board.Word(5));
  });
}

void TBasicCalLogic::WriteIntegrationClick() {
  if (bRunning || !w.bOnline) return;
  // Must precede ParseWord, which would refuse the texts that are replaced by 100 here. The boxes
  // are redrawn so that the user sees the numbers about to be sent.
  NormaliseIntegration(View.sLongIntTime);
  NormaliseIntegration(View.sShortIntTime);
  NormaliseIntegration(View.sVThres);
  Changed();
  int a = 0, b = 0, c = 0;
  if (!ParseWord(View.sLongIntTime, QStringLiteral("Long integration time"), a) ||
      !ParseWord(View.sShortIntTime, QStringLiteral("Short integration time"), b) ||
      !ParseWord(View.sVThres, QStringLiteral("V_led threshold"), c))
    return;
  Run([&] {
    Board.OpenPrivileged();
    // In this group the higher number reads: 27 writes and 28 reads, the reverse of the other
    // groups.
    if (Board.Pass(27, {View.nLightSource, a >> 8, a & 0xFF, b >> 8, b & 0xFF, c >> 8, c & 0xFF}, 3))
      CheckWritten(28, 9,
                   {{"Long integration time", 1, a}, {"Short integration time", 3, b},
                    {"V_led threshold", 5, c}});
    Board.ClosePrivileged();
  });
}

// ---- Power cal. parameters ------------------------------------------------------------------

void TBasicCalLogic::ReadCalPointsClick() {
  Run([this] {
    if (!Board.Pass(21, {View.nLightSource}, 4)) return;
    View.sMnofPt = QString::number(Board.R(1));
  });
}

void TBasicCalLogic::WriteCalPointsClick() {
  if (bRunning || !w.bOnline) return;
  int n = 0;
  if (!TryStrToInt(View.sMnofPt.trimmed(), n) || n < 0 || n > nMaxCalPoints) {
    // The rejected entry is cleared and redrawn before the message appears.
    View.sMnofPt.clear();
    Changed();
    ShowError(kCalPointsInvalid);
    return;
  }
  Run([&] {
    Board.OpenPrivileged();
    if (Board.Pass(22, {View.nLightSource, n}, 3))
      CheckWritten(21, 4, {{"Number of M cal points", 1, n, true}});
    Board.ClosePrivileged();
  });
}

// ---- Regulation parameters ------------------------------------------------------------------

void TBasicCalLogic::ReadRegulationClick() {
  Run([this] {
    if (!Board.Pass(35, {View.nLightSource}, 13)) return;
    // Five words at 1, 3, 5, 7 and 9; the check after WriteRegulationClick relies on the same
    // positions.
    View.sP = QString::number(Board.Word(1));
    View.sI = QString::number(Board.Word(3));
    View.sD = QString::number(Board.Word(5));
    View.sRegStart = QString::number(Board.Word(7));
    View.sRegTres = QString::number(Board.Word(9));
  });
}

void TBasicCalLogic::WriteRegulationClick() {
  if (bRunning || !w.bOnline) return;
  int p = 0, i = 0, d = 0, start = 0, tres = 0;
  if (!ParseWord(View.sP, QStringLiteral("P"), p) || !ParseWord(View.sI, QStringLiteral("I"), i) ||
      !ParseWord(View.sD, QStringLiteral("D"), d) ||
      !ParseWord(View.sRegStart, QStringLiteral("Reg start"), start) ||
      !ParseWord(View.sRegTres, QStringLiteral("Reg treshold"), tres))
    return;
  Run([&] {
    Board.OpenPrivileged();
    std::vector<int> v;
    // Unlike the other group writes, this one sends the words whole as decimal numbers in a text
    // command, not split into bytes.
    const bool ok = Board.Query(
        FormatCtr("SP 36 %d %d %d %d %d %d", {View.nLightSource, p, i, d, start, tres}), 3, v);
    // A good reply repeats the command number 36 and has a third value other than 0. The failed
    // query is tested first, so that v is not indexed without a reply.
    if (!ok || v[0] != 36 || v[2] == 0)
      ShowError(HelmdeckText::SpiError);
    else
      CheckWritten(35, 13,
                   {{"P", 1, p}, {"I", 3, i}, {"D", 5, d}, {"Reg start", 7, start},
                    {"Reg treshold", 9, tres}});
    Board.ClosePrivileged();
  });
}

// ---- Adjust output --------------------------------------------------------------------------

void TBasicCalLogic::CWonClick() {
  if (bRunning || !w.bOnline) return;
  // A refused text stops here; otherwise the LED would be driven with the older value still held
  // in nV_led.
  if (!BasicTypedOk(View.V_ledTyped, View.nV_led, "Driving voltage (V_led)", 0, 65535)) return;
  THelmdeckLogic::TLinkUse use(w);
  // The filter question comes before the command that lights the LED. On Cancel, or when the link
  // reports no answer, the method returns with nothing switched on.
  if (w.AskSafeFilters(CheckSafeFilter()) == mbCancel || w.NoAnswer()) return;
  Run([this] {
    // The earlier readings belong to another drive setting and are blanked. The LED stays on after
    // this handler; CWoffClick switches it off.
    View.sV_FB.clear();
    View.sV_cur.clear();
    Changed();
    Board.Pass(17, {View.nLightSource, View.nV_led >> 8, View.nV_led & 0xFF}, 3);
  });
}

void TBasicCalLogic::CWoffClick() {
  // Takes no box into account, so the LED can be switched off even while the voltage box holds an
  // invalid text.
  Run([this] { Board.Pass(18, {}, 3); });
}

void TBasicCalLogic::RdyClick() {
  Run([this] {
    if (!Board.Pass(8, {}, 4)) return;
    // Bit 0x10 of the first value after the command number is the ready flag: 0x13 gives Yes, 0x0F
    // gives No. MeasureClick waits for the same bit.
    View.sRdy = (Board.R(1) & 0x10) ? QStringLiteral("Yes") : QStringLiteral("No");
  });
}

void TBasicCalLogic::ReadAdjustClick() {
  Run([this] {
    std::vector<int> v;
    if (!Board.Query(FormatCtr("SP 13 %d", {View.nLightSource}), 10, v)) return;
    // The four words fill values 1 to 8 of the reply; value 0 is skipped.
    ShowFour(v, 1);
  });
}

void TBasicCalLogic::MeasureClick() {
  if (bRunning || !w.bOnline) return;
  if (!BasicTypedOk(View.V_ledTyped, View.nV_led, "Driving voltage (V_led)", 0, 65535)) return;
  THelmdeckLogic::TLinkUse use(w);
  if (w.AskSafeFilters(CheckSafeFilter()) == mbCancel || w.NoAnswer()) return;
  Run([this] {
    View.bMeasureEnabled = false;
    View.sV_FB.clear();
    View.sV_cur.clear();
    Changed();
    if (Board.Pass(17, {View.nLightSource, View.nV_led >> 8, View.nV_led & 0xFF}, 3)) {
      // Waits for the ready bit to be set, since readings taken earlier would not belong to a
      // settled LED. The wait is limited to nPollLimitMs.
      const TDriverBoard::TPoll ready = Board.PollBit(8, 4, 0x10, true);
      if (ready == TDriverBoard::TPoll::TimedOut)
        ShowError(QStringLiteral("The driver board did not report the LED ready within %1 s.")
                      .arg(TDriverBoard::nPollLimitMs / 1000));
      // Only a completed wait leads to a reading. Other outcomes leave the two cleared boxes blank
      // and go on to the switch-off below.
      if (ready == TDriverBoard::TPoll::Done && Board.Pass(13, {}, 11)) {
        std::vector<int> v(11);
        for (int i = 0; i < 11; ++i) v[size_t(i)] = Board.R(i);
        ShowFour(v, 1);
      }
      // The LED goes off however the measurement ended.
      Board.Pass(18, {}, 3);
    }
    View.bMeasureEnabled = true;
  });
}

// ---- Parameter block ------------------------------------------------------------------------

void TBasicCalLogic::StoreInFileClick() {
  if (bRunning || !w.bOnline) return;
  if (!BasicTypedOk(View.BlockSizeTyped, View.nBlockSize, "Block size in bytes", 1, BaseUnitFile::nMaxBlock))
    return;
  const QString name = PromptSaveFile(kSaveTitle, StartFolder(), FileFilter(), QString(),
                                      QStringLiteral("dat"));
  if (name.isEmpty()) return;
  TSafeFile file(name);
  // Opened before the first byte is read, so a name that cannot be used is found before the long
  // transfer starts.
  if (!file.Open()) {
    ShowError(name + kCannotOpen);
    return;
  }
  const int n = std::clamp(View.nBlockSize, 1, BaseUnitFile::nMaxBlock);
  Run([&] {
    View.nProgressMax = n;
    View.nProgress = 0;
    View.bProgressVisible = true;
    Changed();
    QByteArray block;
    block.reserve(n);
    for (int a = 0; a < n; ++a) {
      const std::optional<uint8_t> b = Board.ReadEEPromByte(a);
      if (!b) {
        // Cancelled before the message, so the incomplete block does not replace an existing file.
        // The return leaves only the lambda, and Run still ends the busy state.
        file.Cancel();
        View.bProgressVisible = false;
        Changed();
        ShowError(QStringLiteral("Reading the driver board's EEPROM stopped at address %1: %2.\r\n"
                                 "The backup was not stored: %3 has not been written.")
                      .arg(a)
                      .arg(Board.LastError(), name));
        return;
      }
      block.append(char(*b));
      View.nProgress = a + 1;
      // Redraws after every 16th byte: a block of 256 bytes causes 16 redraws instead of 256.
      if ((a + 1) % kProgressStep == 0) Changed();
    }
    const QByteArray image = BaseUnitFile::Encode(block);
    // Commit is tried only after a complete write, so a partly written image does not take over
    // the chosen name.
    if (!file.Write(image) || !file.Commit())
      ShowError(QStringLiteral("%1 cannot be written (%2).").arg(name, file.ErrorString()));
    View.bProgressVisible = false;
  });
}

bool TBasicCalLogic::CheckRestored(const QByteArray& block) {
  // A damaged digit on the way writes another byte, or the byte to another address, with
  // replies that look right: the whole block is read back and compared with the file.
  const int n = int(block.size());
  QStringList differ;
  int count = 0;
  // The bar starts again from 0 for the second pass; its maximum is still the block size set by
  // LoadFromFileClick.
  View.nProgress = 0;
  Changed();
  for (int a = 0; a < n; ++a) {
    const std::optional<uint8_t> b = Board.ReadEEPromByte(a);
    if (!b) {
      ShowError(QStringLiteral("The restore could not be checked: reading the driver board's "
                               "EEPROM back stopped at address %1: %2.\r\nThe written data is not "
                               "confirmed; load the file again.")
                    .arg(a)
                    .arg(Board.LastError()));
      return false;
    }
    // The byte array stores char, which may be signed. Without the cast a file byte of 200 could
    // compare as -56 and be reported as different.
    if (*b != uint8_t(block[a])) {
      // Counting goes on after the fifth difference, but only five are described: with 8
      // differences the message lists five and adds "and 3 more".
      if (++count <= 5)
        differ << QStringLiteral("address %1 holds %2 where the file has %3")
                      .arg(a)
                      .arg(int(*b))
                      .arg(int(uchar(block[a])));
    }
    View.nProgress = a + 1;
    if ((a + 1) % kProgressStep == 0) Changed();
  }
  if (count == 0) return true;
  if (count > 5) differ << QStringLiteral("and %1 more").arg(count - 5);
  ShowError(QStringLiteral("After the restore the driver board's EEPROM differs from the file in "
                           "%1 addresses: %2.\r\nLoad the file again to write it anew.")
                .arg(count)
                .arg(differ.join(QStringLiteral("; "))));
  return false;
}

void TBasicCalLogic::LoadFromFileClick() {
  if (bRunning || !w.bOnline) return;
  const QString name = PromptOpenFile(kLoadTitle, StartFolder(), FileFilter());
  if (name.isEmpty()) return;
  // One byte more than the largest valid file: enough to tell that a file is too long. A FIFO
  // or a device chosen in the dialog is refused at once.
  QByteArray image;
  QString why;
  // Reading and decoding finish before Run is entered, so an unsuitable file is refused before the
  // board is put into privileged mode.
  switch (ReadFileHead(name, BaseUnitFile::nMaxBlock + 3, &image, &why)) {
    case TReadFile::rfOk: break;
    case TReadFile::rfNotRegular: ShowError(name + kCannotOpen + QStringLiteral("\r\n") + why + "."); return;
    default: ShowError(name + kCannotOpen); return;
  }
  QByteArray block;
  if (!BaseUnitFile::Decode(image, block, why)) {
    ShowError(QStringLiteral("%1 is not a valid Base Unit data file: %2.\r\n"
                             "Nothing was written to the driver board.")
                  .arg(name, why));
    return;
  }
  const int n = int(block.size());
  // The box takes over the length of the file, so a following backup covers the same addresses.
  View.nBlockSize = n;
  Changed();
  Run([&] {
    View.nProgressMax = n;
    View.nProgress = 0;
    View.bProgressVisible = true;
    Changed();
    // The privileged mode spans both the writing and the read-back, and is closed once at the end.
    Board.OpenPrivileged();
    bool written = true;
    for (int a = 0; a < n; ++a) {
      if (!Board.WriteEEPromByte(a, uint8_t(block[a]))) {
        // The flag has to be set before the next statement, because the text declared there has
        // the same name and hides it for the rest of this block.
        written = false;
        const QString written =
            a == 0 ? QStringLiteral("No byte was written.")
                   : QStringLiteral("Addresses 0 to %1 hold the file's data; address %2 and the "
                                    "ones after it were not written.")
                         .arg(a - 1)
                         .arg(a);
        ShowError(QStringLiteral("Writing the driver board's EEPROM stopped at address %1: %2.\r\n")
                      .arg(a)
                      .arg(Board.LastError()) +
                  written);
        // Leaves the loop rather than the lambda, so the progress bar is still hidden and the
        // privileged mode closed.
        break;
      }
      View.nProgress = a + 1;
      if ((a + 1) % kProgressStep == 0) Changed();
    }
    // Skipped after a failed write, whose message already says how far the data got. The result is
    // not needed, as CheckRestored reports differences itself.
    if (written) CheckRestored(block);
    View.bProgressVisible = false;
    Changed();
    Board.ClosePrivileged();
  });
}
