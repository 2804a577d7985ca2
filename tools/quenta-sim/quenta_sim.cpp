/*
 * Simulates a controller at the far end of a serial line, using a pseudo-terminal whose port side
 * another program opens. A worker thread in Run reads that program's bytes, cuts them into lines,
 * hands each heard line to the model and queues the replies, which Flush writes when they are due.
 * Late replies wait in a second queue first. One mutex guards the whole state: the public methods
 * take it, change the model or the faults, and mostly wake the thread through a pipe. Model time
 * has to be brought up to date with Sync before the model is advanced or asked about it.
 */
#include "quenta-sim/quenta_sim.h"

#include "quenta-sim/quenta_model.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace quenta {

namespace {

constexpr int kMaxLine = 4096;     // longer input without a line end is thrown away
constexpr int kHangUpPollMs = 10;  // how often a hung-up line is looked at again

// Steady time does not move when the wall clock is set, so the difference between two calls is
// never negative.
qint64 SteadyUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// A rate missing from this list gives 0. With the rate check on, that differs from a listening
// rate such as 9600, so lines sent at it count as not heard.
int BaudOf(speed_t s) {
  switch (s) {
    case B300: return 300;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

// The first word in upper case, so that faults limited to one command match however the line was
// typed: "rs 3" gives "RS". A line without a blank is taken whole.
QByteArray Mnemonic(const QByteArray& line) {
  const QByteArray t = line.trimmed();
  if (t.startsWith('\x02')) return "frame";
  const int blank = t.indexOf(' ');
  return (blank < 0 ? t : t.left(blank)).toUpper();
}

// The reply to a completion poll says the command has finished (bit 6 of status byte 3 clear).
bool IsCompletionReply(const QByteArray& line, const std::vector<TOutLine>& replies) {
  // Only the exact poll counts, and only with a numeric first reply. A reply of 64 has bit 6 set
  // and means still working; 0 or 3 means finished; text fails the conversion and gives false.
  if (line.trimmed().toUpper() != "RS 3" || replies.empty()) return false;
  bool ok = false;
  const int b = replies.front().bytes.trimmed().toInt(&ok);
  return ok && (b & 64) == 0;
}

// Scrambles a reply line so that it no longer reads as what it was (same length).
QByteArray Garble(const QByteArray& line) {
  QByteArray g = line;
  for (char& c : g) {
    if (c >= '0' && c <= '9') c = char('G' + (c - '0'));
    else if (c == ' ') c = '~';
    else c = '?';
  }
  return g;
}

// The line's text for the record (tests compare it, privileged-mode lines included; the program
// masks the password when it prints the record).
QString RecordText(const QByteArray& line) { return QString::fromLatin1(line); }

}  // namespace

// The helpers in here do not lock; the caller holds mu. The mutex is not recursive, so a helper
// must not call a public method of TQuentaSim, which would lock it again and hang.
struct TQuentaSim::TImpl {
  explicit TImpl(const TQuentaSimOptions& o)
      : opt(o), model(o), bCheckBaud(o.bCheckBaud), bPace(o.bPaceOutput),
        fScale(std::max(1e-4, o.fTimeScale)) {}

  struct TChunk {
    QByteArray bytes;
    // On the steady clock of NowUs, unlike the next field, which may be on the model clock. The
    // two must not be compared with each other.
    qint64 notBeforeUs = 0;
    qint64 notBeforeMs = -1;  // held back (late replies): until this time of the host's clock
  };

  TQuentaSimOptions opt;
  // Mutable because the const getters lock it too.
  mutable std::mutex mu;
  // Notified when a line is recorded and when the output queue has been emptied; WaitForLine and
  // WaitIdle sleep on it.
  mutable std::condition_variable cv;
  TQuentaModel model;
  TFaults faults;
  bool bCheckBaud;
  bool bPace;
  // Real seconds for one model second: at 0.1 the model runs ten times as fast as real time. It is
  // kept at 1e-4 or more because model time is found by dividing by it.
  double fScale;

  int nMaster = -1;
  QString sSlave;
  // The two ends of the pipe that gets the thread out of poll; both are -1 while the simulator is
  // not running.
  int nWakeRead = -1, nWakeWrite = -1;
  std::thread thread;
  bool bStop = false;
  bool bRunning = false;
  bool bVanished = false;
  bool bHungUp = false;
  // Set by Flush when the terminal takes no more bytes; Run then also polls for room to write.
  bool bWantOut = false;

  std::deque<TReceivedLine> received;  // the newest lines since `ClearReceived`, at most opt.nKeepLines
  qint64 nReceivedTotal = 0;           // lines received since the start
  std::deque<TChunk> out;
  std::deque<TChunk> held;  // late replies and the replies queued behind them
  qint64 nHeldLatencyMs = 0;  // how late the replies behind the last late reply come
  // Steady time at which the paced line has finished the bytes already written, so the earliest
  // start of the next ones.
  qint64 nNextByteUs = 0;
  qint64 nBytesSent = 0;
  qint64 nBytesRead = 0;
  qint64 nBytesInjected = 0;
  int nResets = 0;
  int nLines = 0;
  int nReboots = 0;
  QByteArray inbuf;
  // True while the rest of an overlong line is being swallowed, up to its line end.
  bool bDiscarding = false;

  qint64 nStartUs = 0;
  qint64 nLastUs = 0;
  double fModelNow = 0;
  std::function<qint64()> fnClock;  // the model clock (milliseconds); empty: real time
  // The clock's reading and the model time (the next field) at the last Rebase; Sync counts on
  // from this pair.
  qint64 nClockBaseMs = 0;
  double fModelBase = 0;

  // ---- helpers (called with the lock held) ----
  qint64 NowUs() const { return SteadyUs(); }

  // Brings fModelNow up to the present. In real time, 200 ms at scale 0.1 add 2 model seconds. On
  // a model clock, 500 ms since the base at scale 0.5 give the base plus 1 second, and the maximum
  // keeps model time from running backwards if the clock gives an earlier value.
  void Sync() {
    const qint64 now = NowUs();
    if (fnClock) {
      fModelNow = std::max(fModelNow, fModelBase + double(fnClock() - nClockBaseMs) / 1000.0 / fScale);
    } else {
      fModelNow += double(now - nLastUs) / 1e6 / fScale;
    }
    nLastUs = now;
  }
  // The model time from here on is counted from the current one (a new clock or scale; call
  // `Sync` first).
  void Rebase() {
    fModelBase = fModelNow;
    if (fnClock) nClockBaseMs = fnClock();
    nLastUs = NowUs();
  }
  // Timed work has fallen due and is not done yet (on a model clock).
  bool Due() {
    // In real time this is not needed: Run sets its poll timeout by the model's next event.
    if (!fnClock) return false;
    Sync();
    const auto next = model.NextEvent();
    return next && *next <= fModelNow;
  }

  void Wake() const {
    if (nWakeWrite >= 0) {
      // The result can be ignored. The pipe does not block, and when it is full it already holds
      // unread bytes that will end the poll.
      const char c = 1;
      [[maybe_unused]] ssize_t r = ::write(nWakeWrite, &c, 1);
    }
  }

  // Both ends of a pseudo-terminal share their settings, so this reads the rate the other program
  // set on its side. It gives 0 without a port, on failure, or for a rate BaudOf does not list.
  int PortBaudLocked() const {
    if (nMaster < 0) return 0;
    termios t{};
    if (tcgetattr(nMaster, &t) != 0) return 0;
    return BaudOf(cfgetospeed(&t));
  }

  bool Matches(const QByteArray& mnemonic) const {
    // An empty filter lets the faults hit every command.
    return faults.sOnlyFor.isEmpty() || faults.sOnlyFor.toLatin1().toUpper() == mnemonic;
  }

  // The host's clock for late replies: the model clock when there is one, else real time (ms).
  qint64 HoldNowMs() const { return fnClock ? fnClock() : NowUs() / 1000; }
  // Late replies whose time has come go to the line, with the replies queued behind them.
  bool ReleaseHeld() {
    // Works strictly from the front: a chunk whose time has not come also blocks those behind it,
    // so replies keep their order. Chunks marked -1 follow the one before them at once.
    bool moved = false;
    while (!held.empty() && (held.front().notBeforeMs < 0 || held.front().notBeforeMs <= HoldNowMs())) {
      TChunk c = held.front();
      held.pop_front();
      c.notBeforeMs = -1;
      c.notBeforeUs = std::max(c.notBeforeUs, NowUs());
      out.push_back(c);
      moved = true;
    }
    return moved;
  }
  // The same test as in ReleaseHeld, without moving anything, so that Traffic can tell that work
  // is waiting. The two conditions must stay alike.
  bool HeldDue() const {
    return !held.empty() && (held.front().notBeforeMs < 0 || held.front().notBeforeMs <= HoldNowMs());
  }

  // `holdMs` >= 0: the lines are a late reply, held back that long; replies (not stream lines,
  // `reply` false) queue behind a late reply still held.
  void Enqueue(const std::vector<TOutLine>& lines, bool reply = false, int holdMs = -1) {
    // The chunks from this index on are the ones EnqueueOut adds; older output must stay where it
    // is.
    const size_t outBefore = out.size();
    EnqueueOut(lines);
    // Normal output stays in the out queue. Stream lines do so even while a late reply is held,
    // and so overtake it.
    if (holdMs < 0 && !(reply && !held.empty())) return;
    // Move what was just queued to the held queue: a late reply, or a reply behind one, which
    // comes as late as it (the line keeps each reply's own time).
    if (holdMs >= 0) nHeldLatencyMs = holdMs;
    // With a hold of 500 ms at host time 1000, the first chunk is due at 1500. A plain reply
    // queued at 1200, while that one is still held, takes over the same lateness and is due at
    // 1700.
    const qint64 due = HoldNowMs() + nHeldLatencyMs;
    bool first = true;
    // The index stays the same because each erase moves the next chunk into its place. Only the
    // first chunk gets the time; the others keep -1 and go out right behind it. If the faults
    // dropped all lines, nothing is held.
    while (out.size() > outBefore) {
      TChunk c = out[outBefore];
      out.erase(out.begin() + ptrdiff_t(outBefore));
      if (first) c.notBeforeMs = due;
      first = false;
      held.push_back(c);
    }
  }

  // Applies the faults in a fixed order: drop, garble, then delay and split. A dropped line leaves
  // the loop at once, so it takes no line time and uses up none of the other counters.
  void EnqueueOut(const std::vector<TOutLine>& lines) {
    const qint64 now = NowUs();
    for (const TOutLine& l : lines) {
      const bool hit = Matches(l.mnemonic);
      if (hit && faults.nDropLines > 0) {
        --faults.nDropLines;
        continue;
      }
      QByteArray text = l.bytes;
      if (hit && faults.nGarbleLines > 0) {
        --faults.nGarbleLines;
        text = Garble(text);
      }
      text += "\r\n";
      // The reply's time on the line is the host's pacing too: a line goes out when the one
      // before it has gone, and the host takes it one receive polling cycle after its last byte.
      const double lineSeconds = double(text.size()) * 10.0 / std::max(300, model.nListenBaud);
      // Ten bits go over the line for each byte, so 12 bytes at 9600 baud take 12.5 ms. The line
      // may still be busy with earlier output, so the later of now and its free time is the start;
      // dividing by the scale turns real seconds into model seconds.
      const double from = std::max(fModelNow, fLineFree);
      fLineFree = from + lineSeconds / fScale;
      model.NoteHostPacing(from, fLineFree + opt.fHostPollSeconds / fScale, false);
      fPaceFrom = std::max(fPaceFrom, fLineFree + opt.fHostPollSeconds / fScale);
      // The delay is in real time, not scaled, and is counted from when the line is queued. Lines
      // outside the filter are due at once.
      const qint64 at = now + (hit ? qint64(faults.nDelayMs) * 1000 : 0);
      if (hit && faults.nSplitLines > 0 && text.size() >= 2) {
        --faults.nSplitLines;
        // The line end counts as part of the text: "64" with its two end bytes is cut into "64"
        // and the bare line end, so the host sees a reply that is not finished until the pause is
        // over.
        const int half = text.size() / 2;
        out.push_back({text.left(half), at});
        out.push_back({text.mid(half), at + qint64(faults.nSplitPauseMs) * 1000});
      } else {
        out.push_back({text, at});
      }
    }
  }

  // Keeps the record of received lines; a simulator left running for days keeps the newest.
  void Record(TReceivedLine rec) {
    // The number keeps counting when old lines are dropped or the record is cleared, so it
    // identifies a line for the whole life of the object.
    rec.nNumber = ++nReceivedTotal;
    const size_t keep = size_t(std::max(opt.nKeepLines, 0));
    while (!received.empty() && received.size() >= keep) received.pop_front();
    // With a limit of 0 or less the record stays empty, and WaitForLine then finds nothing.
    if (keep > 0) received.push_back(std::move(rec));
    cv.notify_all();
  }

  // A restart builds a new model from the options and carries over just what is copied below.
  // Whatever is not copied goes back to its starting value. Model time itself runs on, so Sync
  // comes first.
  void RebootLocked(int baud, const QByteArray& startupText) {
    Sync();
    // Output on its way and half a received line go with the power.
    out.clear();
    held.clear();
    nHeldLatencyMs = 0;
    inbuf.clear();
    TQuentaModel fresh(opt);
    fresh.nMajorRev = model.nMajorRev;
    fresh.nMinorRev = model.nMinorRev;
    fresh.sHelloOverride = model.sHelloOverride;
    fresh.sPassword = model.sPassword;
    fresh.StoredParams = model.StoredParams;
    // The working parameters come from the stored ones, so values changed but never stored are
    // lost, as after a real loss of power.
    fresh.Params = model.StoredParams;
    fresh.nWrites = model.nWrites;
    fresh.Refused = model.Refused;
    // A brown-out keeps the rate it listened at (-1); 0: its power-up rate.
    fresh.nListenBaud = baud > 0 ? baud : baud < 0 ? model.nListenBaud : opt.nListenBaud;
    // The discs on the turntable stay what they are (and their counting noise goes on).
    fresh.Samples = model.Samples;
    fresh.bFixedCurve = model.bFixedCurve;
    fresh.fPeak = model.fPeak;
    fresh.fDecay = model.fDecay;
    model = std::move(fresh);
    ++nReboots;
    // This has to come after the queues were cleared, or the text would go with the old output.
    // The line faults apply to it as to other output.
    if (!startupText.isEmpty()) Enqueue({{startupText, {}}});
    Wake();
  }
  // `RebootOn`: the command that makes the controller restart, and how many of it come first.
  QByteArray sRebootOn;
  // Counts down with each heard line that matches: with 2, the first goes to the model as usual
  // and the second causes the restart.
  int nRebootOnCount = 0;
  int nRebootBaud = 0;
  QByteArray sRebootText;

  // Takes one complete line without its end. It is recorded before any test, so a line sent at the
  // wrong rate or to a silent controller still shows up in the record, though it gets no answer.
  void HandleLine(const QByteArray& line) {
    const int baud = PortBaudLocked();
    const bool heard = !bCheckBaud || baud == model.nListenBaud;
    TReceivedLine rec;
    rec.sLine = RecordText(line);
    rec.nBaud = baud;
    rec.bHeard = heard;
    rec.nAtMs = (NowUs() - nStartUs) / 1000;
    Record(rec);
    if (!heard || faults.bSilent) return;
    // The count goes down only when the line matches, since the && stops before it otherwise. The
    // line that brings it to 0 never reaches the model, so it gets no reply of its own.
    if (!sRebootOn.isEmpty() && line.trimmed().toUpper() == sRebootOn && --nRebootOnCount <= 0) {
      // Disarmed first, so that one RebootOn gives one restart.
      sRebootOn.clear();
      RebootLocked(nRebootBaud, sRebootText);
      return;
    }
    const QByteArray mnemonic = Mnemonic(line);
    // The model does not see the line at all: the command is neither answered nor carried out.
    if (faults.nNoReply > 0 && Matches(mnemonic)) {
      --faults.nNoReply;
      return;
    }
    std::vector<TOutLine> lines;
    Sync();
    model.HandleLine(line, fModelNow, lines);
    // The ticks are in the host's real time, so they are divided by the scale: 4 ticks of 10 ms at
    // scale 0.5 make 0.08 model seconds.
    const double ticks = hostPacing.Ticks(line) * opt.fHostTickSeconds / fScale;
    // Before the first line there is no earlier reply to count from, so the pause is laid
    // backwards from now and ends at the present.
    const double from = fPaceFrom >= 0 ? fPaceFrom : fModelNow - ticks;
    model.NoteHostPacing(from, from + ticks, true);
    // Must come before Enqueue, which moves it on to the moment the host has taken the last reply.
    // Without a reply it stays at the arrival of this line.
    fPaceFrom = fModelNow;
    // Judged by the model's own reply, before Enqueue lets the faults drop or garble it.
    if (IsCompletionReply(line, lines)) hostPacing.CompletionSeen();
    int holdMs = -1;
    if (!faults.sLateReplyTo.isEmpty() &&
        line.trimmed().toUpper() == faults.sLateReplyTo.trimmed().toLatin1().toUpper()) {
      holdMs = std::max(0, faults.nLateReplyMs);
      // Good for one line only, and used up even if the model gives no reply to it.
      faults.sLateReplyTo.clear();
    }
    // Without a reply the hold is left out, or Enqueue would note its lateness and pass it on to
    // later replies that queue behind a held one.
    Enqueue(lines, true, lines.empty() ? -1 : holdMs);
    // The host's next pacing starts where its last reply reaches it, after now.
    model.SettleReaderTime(fModelNow);
  }

  THostPacing hostPacing;
  // Model time from which the host's ticks before its next line count: when the last reply
  // reached it, or when its last line without a reply arrived.
  double fPaceFrom = -1;
  double fLineFree = 0;  // model time at which the line has sent what is queued

  // Cuts the byte stream into lines, however the reads divide it; an unfinished line waits in
  // inbuf for the next call. Either end byte closes a line, and empty lines are skipped, so a CR
  // followed by LF gives one line, not two.
  void Feed(const char* data, qint64 n) {
    for (qint64 i = 0; i < n; ++i) {
      const char c = data[i];
      if (c == '\r' || c == '\n') {
        if (bDiscarding) {
          bDiscarding = false;
        } else if (!inbuf.isEmpty()) {
          // Copied out before the call because HandleLine may reboot, which clears inbuf; the line
          // being handled must not vanish with it.
          const QByteArray line = inbuf;
          inbuf.clear();
          HandleLine(line);
        }
        continue;
      }
      if (bDiscarding) continue;
      inbuf.append(c);
      if (inbuf.size() > kMaxLine) {
        // The 4097th byte without a line end gets here. The first 64 characters go into the record
        // as a line that was not heard, and the rest is swallowed up to the next line end, so the
        // tail is not taken for a command.
        TReceivedLine rec;
        rec.sLine = QString::fromLatin1(inbuf.left(64)) + QStringLiteral("...");
        rec.nBaud = PortBaudLocked();
        rec.bHeard = false;
        rec.nAtMs = (NowUs() - nStartUs) / 1000;
        Record(rec);
        inbuf.clear();
        bDiscarding = true;
      }
    }
  }

  void DropOutput() {
    out.clear();
    held.clear();
    // Nothing is left on the line, so it is free from now on; the notice lets WaitIdle see the
    // empty queues.
    fLineFree = fModelNow;
    cv.notify_all();
  }

  // The other side has closed the line: what was on its way is lost, as on a real line.
  // Takes in what the other side has written; false when the line is gone.
  bool ReadPending() {
    char chunk[512];
    for (;;) {
      // The descriptor does not block, so the loop reads until nothing is left. Feed runs inside
      // it and may queue replies or reboot the model.
      const ssize_t n = ::read(nMaster, chunk, sizeof chunk);
      if (n > 0) {
        nBytesRead += n;
        Feed(chunk, n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // EAGAIN means that all was read and the line is open. On Linux the read fails with EIO once
      // the port side is closed and its bytes are used up, which gives false.
      return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }

  // From here on Flush throws output away and Run no longer waits on the port, but only looks now
  // and then whether it has been opened again.
  void HangUp() {
    bHungUp = true;
    ++nResets;
    // Drops what was written but not yet read, so that the next program to open the port does not
    // get old replies.
    if (nMaster >= 0) tcflush(nMaster, TCOFLUSH);
    DropOutput();
    inbuf.clear();
    bDiscarding = false;
  }

  // Writes what is due; returns the microseconds until the next chunk is due (-1: nothing).
  qint64 Flush() {
    bWantOut = false;
    while (!out.empty()) {
      if (nMaster < 0 || bHungUp) {
        DropOutput();
        return -1;
      }
      const qint64 now = NowUs();
      TChunk& c = out.front();
      qint64 due = c.notBeforeUs;
      if (bPace) due = std::max(due, nNextByteUs);
      // A chunk due within 200 microseconds goes out now, since so short a wait is not worth
      // another poll.
      if (due > now + 200) return due - now;
      QByteArray bytes = c.bytes;
      const int baud = PortBaudLocked();
      // The change flips bits and sets the top one: '0' (0x30) becomes 0x95 and a line feed
      // becomes 0xAF. No line end survives, so the host does not even see a finished line. A copy
      // is changed, so a rest left in the queue is judged afresh by the rate at that time.
      if (bCheckBaud && baud != model.nListenBaud) {
        // The other side listens at another rate: what arrives there is noise.
        for (char& b : bytes) b = char((uchar(b) ^ 0xA5) | 0x80);
      }
      const ssize_t n = ::write(nMaster, bytes.constData(), size_t(bytes.size()));
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          // Nothing is taken out of the queue, so the same chunk is tried again after 5 ms or as
          // soon as poll reports room.
          bWantOut = true;
          return 5000;
        }
        if (errno == EINTR) continue;
        // The other side has closed the line: what it wrote before it closed (the goodbye of a
        // disconnect) is still to be heard, as a controller on a wire would have heard it.
        ReadPending();
        // ReadPending may have added to or cleared the out queue, so the reference c must not be
        // used from here on.
        HangUp();
        return -1;
      }
      nBytesSent += n;
      if (bPace) {
        const double byteUs = 10e6 / std::max(300, model.nListenBaud);
        // If the line fell free no more than 2 ms ago, the next bytes count from that moment, so
        // small delays of the thread do not add up. After a longer gap they count from now. At
        // 9600 baud a byte takes about 1042 microseconds.
        const qint64 start = nNextByteUs >= now - 2000 ? nNextByteUs : now;
        nNextByteUs = start + qint64(std::llround(double(n) * byteUs));
      }
      // A write may take only part of the chunk; the rest stays at the front and goes next.
      c.bytes.remove(0, int(n));
      if (c.bytes.isEmpty()) out.pop_front();
    }
    // Reached only with the out queue empty, which is what WaitIdle waits for.
    cv.notify_all();
    return -1;
  }

  bool OpenPty(QString* error) {
    // Not blocking, because ReadPending reads until there is nothing left; NOCTTY keeps the
    // terminal from becoming the one that controls this process.
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (error) *error = QStringLiteral("posix_openpt: %1").arg(QString::fromLocal8Bit(strerror(errno)));
      return false;
    }
    char name[128] = {};
    // The port side can be opened only after grantpt and unlockpt. The _r form writes the name
    // into our own buffer, not one shared between threads.
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
      if (error) *error = QStringLiteral("pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
      ::close(fd);
      return false;
    }
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
      // Without raw mode the terminal would echo replies back as input and change line ends until
      // the other program sets its own mode.
      cfmakeraw(&t);
      cfsetspeed(&t, B9600);
      tcsetattr(fd, TCSANOW, &t);
    }
    nMaster = fd;
    sSlave = QString::fromLocal8Bit(name);
    ++nResets;
    ++nLines;
    bHungUp = false;
    inbuf.clear();
    bDiscarding = false;
    // The result is not looked at here; Start calls UpdateLink again to get the reason.
    UpdateLink();
    return true;
  }

  // Leaves sSlave as it is, because RemoveLink still needs the name to tell whether the link is
  // ours. It may be called when the port is already closed.
  void ClosePty() {
    if (nMaster >= 0) ::close(nMaster);
    nMaster = -1;
    ++nResets;
    ++nLines;
    DropOutput();
    inbuf.clear();
  }

  // Points the link at the port side: an earlier link is replaced, anything else at its path is
  // left alone. False (with the reason) when the link does not point at the port afterwards.
  bool UpdateLink(QString* error = nullptr) {
    if (opt.sLinkPath.isEmpty() || sSlave.isEmpty()) return true;
    const QByteArray link = opt.sLinkPath.toLocal8Bit();
    struct stat st{};
    // Looks at the link itself and not at its target, so a link to a port that no longer exists is
    // found and replaced too.
    if (lstat(link.constData(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {  // never replace a file that is not a link
        if (error) *error = QStringLiteral("%1 is there and is not a symbolic link; it is not replaced").arg(opt.sLinkPath);
        return false;
      }
      ::unlink(link.constData());
    }
    if (::symlink(sSlave.toLocal8Bit().constData(), link.constData()) != 0) {
      if (error)
        *error = QStringLiteral("cannot make the link %1: %2").arg(opt.sLinkPath, QString::fromLocal8Bit(strerror(errno)));
      return false;
    }
    return true;
  }

  // Removes the link only while it is still the one to this port (another program may have
  // replaced it since).
  void RemoveLink() {
    if (opt.sLinkPath.isEmpty() || sSlave.isEmpty()) return;
    const QByteArray link = opt.sLinkPath.toLocal8Bit();
    char target[PATH_MAX + 1] = {};
    // The call does not end the text with a zero, so the returned length decides how much of the
    // buffer is compared.
    const ssize_t n = ::readlink(link.constData(), target, PATH_MAX);
    if (n > 0 && QByteArray(target, int(n)) == sSlave.toLocal8Bit()) ::unlink(link.constData());
  }

  // The thread's loop. Each turn brings the model up to now, queues and writes what is due, works
  // out how long it may sleep, then polls and reads. The lock is held all the time except while
  // sleeping, and that is when the public methods get in.
  void Run() {
    std::unique_lock lk(mu);
    char buf[65536];
    while (!bStop) {
      Sync();
      std::vector<TOutLine> lines;
      model.Advance(fModelNow, lines);
      Enqueue(lines);
      ReleaseHeld();
      qint64 waitUs = Flush();
      if (!held.empty() && !fnClock) {
        // Without a model clock the held times are steady milliseconds, so they can be compared
        // with NowUs.
        const qint64 w = std::max<qint64>(0, held.front().notBeforeMs * 1000 - NowUs());
        waitUs = waitUs < 0 ? w : std::min(waitUs, w);
      }
      // On a model clock the next event comes with `TimeMoved`, not after a real wait.
      if (auto next = fnClock ? std::nullopt : model.NextEvent()) {
        // Model seconds become real microseconds. The cap of one hour comes before the conversion
        // to a whole number, which would be undefined for an infinite time.
        const double us = (*next - fModelNow) * fScale * 1e6;
        const qint64 w = std::max<qint64>(0, qint64(std::ceil(std::min(us, 3.6e9))));
        waitUs = waitUs < 0 ? w : std::min(waitUs, w);
      }
      pollfd fds[2] = {{nWakeRead, POLLIN, 0}, {-1, 0, 0}};
      int nfds = 1;
      // A closed line reports POLLHUP whether asked for or not, so polling it would return at once
      // and the loop would spin.
      const bool watchMaster = nMaster >= 0 && !bHungUp;
      if (watchMaster) {
        fds[1] = {nMaster, short(POLLIN | (bWantOut ? POLLOUT : 0)), 0};
        nfds = 2;
      }
      // Rounded up to whole milliseconds, since rounding down would make the loop spin through the
      // last one: 1 microsecond gives 1 ms and 1001 give 2. No sleep is longer than a second.
      int timeoutMs = waitUs < 0 ? -1 : int(std::min<qint64>((waitUs + 999) / 1000, 1000));
      if (nMaster >= 0 && bHungUp) timeoutMs = timeoutMs < 0 ? kHangUpPollMs : std::min(timeoutMs, kHangUpPollMs);
      if (timeoutMs < 0) timeoutMs = 1000;
      lk.unlock();
      const int r = ::poll(fds, nfds, timeoutMs);
      // Puts off noticing the hang-up, with the lock released, so the other side may have opened
      // the line again by the time it is handled.
      if (r > 0 && nfds > 1 && (fds[1].revents & POLLHUP) && opt.nHangUpLatencyUs > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(opt.nHangUpLatencyUs));
      lk.lock();
      // After a failed poll, such as one broken off by a signal, the revents fields say nothing.
      if (r < 0) continue;
      if (fds[0].revents & POLLIN) {
        // Empties the pipe, so any number of wake-ups leads to just one more turn of the loop.
        while (::read(nWakeRead, buf, sizeof buf) > 0) {
        }
      }
      if (nMaster >= 0 && bHungUp) {
        // Look whether the other side has opened the line again.
        pollfd p{nMaster, POLLIN, 0};
        // No POLLHUP means that a program has the port open again. What it has written stays in
        // the terminal and is read in the next turn, after the buffer for half a line was cleared.
        if (::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP)) {
          bHungUp = false;
          ++nResets;
          inbuf.clear();
          bDiscarding = false;
        }
        continue;
      }
      // While the lock was free, Vanish may have closed the port or Reappear opened another. The
      // events then belong to the old descriptor and are ignored.
      if (nfds < 2 || nMaster < 0 || fds[1].fd != nMaster) continue;
      const short ev = fds[1].revents;
      if (ev & POLLIN) {
        // Input and hang-up can be reported together. The lines are then handled first, and the
        // read error behind them brings the hang-up.
        if (!ReadPending()) HangUp();
      } else if (ev & (POLLHUP | POLLERR)) {
        // What the other side wrote before it closed is still to be heard. It may have opened
        // the line again since the poll: then the read finds the line open (no error), and what
        // it has written since is its own, to be heard.
        if (!ReadPending()) HangUp();
      }
    }
  }
};

// Counts the host's waiting ticks before it sends this line: one, plus those the previous line
// left in nAfter, plus extra for status requests and polls. "RS 1" costs 2, "RS 3" costs 4 and an
// "RT " line costs 2. After "!" or a "CB " line the next one waits 2 more.
int THostPacing::Ticks(const QByteArray& raw) {
  const QByteArray line = raw.trimmed().toUpper();
  int ticks = 1 + nAfter;
  nAfter = 0;
  const bool poll = line == "RS 3" || line.startsWith("RT ");
  if (!poll) {
    CompletionSeen();
    if (line.startsWith("RS ")) ++ticks;
    else if (line == "!") nAfter = 2;
    else if (line.startsWith("CB ")) nAfter = 2;
    return ticks;
  }
  // Counts equal polls in a row; a different poll starts again at 1. From the sixth on, each makes
  // the next line wait 6 more ticks, so a seventh "RS 3" costs 10 and not 4.
  nPolls = line == sLastPoll ? nPolls + 1 : 1;
  sLastPoll = line;
  if (nPolls >= 6) nAfter = 6;
  return ticks + (line == "RS 3" ? 3 : 1);
}

TQuentaSim::TQuentaSim(const TQuentaSimOptions& options) : d(std::make_unique<TImpl>(options)) {}

// The thread uses the implementation object, so it has to be joined before that object is
// destroyed.
TQuentaSim::~TQuentaSim() { Stop(); }

// The lock is held to the end, so the new thread stops at its first step until all is set up.
// Calling it while running changes nothing and returns true.
bool TQuentaSim::Start(QString* error) {
  std::unique_lock lk(d->mu);
  if (d->bRunning) return true;
  int p[2];
  if (pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) {
    if (error) *error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  d->nWakeRead = p[0];
  d->nWakeWrite = p[1];
  QString linkError;
  if (!d->OpenPty(error) || !d->UpdateLink(&linkError)) {
    // An empty text means that opening the terminal failed, which closes its own descriptor and
    // sets the error. Otherwise the link failed and the open terminal has to be closed here.
    if (!linkError.isEmpty()) {
      if (error) *error = linkError;
      d->ClosePty();
    }
    ::close(p[0]);
    ::close(p[1]);
    d->nWakeRead = d->nWakeWrite = -1;
    return false;
  }
  // Model time counts from here; without it the first Sync would add the whole steady time of the
  // machine.
  d->nStartUs = d->nLastUs = SteadyUs();
  d->bStop = false;
  d->bRunning = true;
  d->bVanished = false;
  d->thread = std::thread([this] { d->Run(); });
  return true;
}

void TQuentaSim::Stop() {
  {
    std::unique_lock lk(d->mu);
    if (!d->bRunning) return;
    d->bStop = true;
    d->Wake();
  }
  // Joined without the lock, because the thread needs it to come back from poll and see bStop.
  if (d->thread.joinable()) d->thread.join();
  std::unique_lock lk(d->mu);
  // The order matters: RemoveLink compares the link with sSlave, so the name is cleared only after
  // it. The pipe is closed once the thread that polls it has ended.
  d->ClosePty();
  d->RemoveLink();
  d->sSlave.clear();
  ::close(d->nWakeRead);
  ::close(d->nWakeWrite);
  d->nWakeRead = d->nWakeWrite = -1;
  d->bRunning = false;
}

bool TQuentaSim::IsRunning() const {
  std::unique_lock lk(d->mu);
  return d->bRunning;
}

QString TQuentaSim::SlavePath() const {
  // After Vanish this still gives the name of the closed port, until Reappear opens a new one.
  std::unique_lock lk(d->mu);
  return d->bRunning ? d->sSlave : QString();
}

QString TQuentaSim::PortPath() const {
  std::unique_lock lk(d->mu);
  if (!d->bRunning) return {};
  // The link path stays the same when Reappear gets a terminal with another name, so a host can
  // keep using it.
  return d->opt.sLinkPath.isEmpty() ? d->sSlave : d->opt.sLinkPath;
}

// ---- faults

TFaults TQuentaSim::Faults() const {
  // The counters in the copy show what is left, since each use counts them down.
  std::unique_lock lk(d->mu);
  return d->faults;
}

// Runs the body and the wake-up under one lock, so the thread sees the whole change or none of it.
// The body may hold several statements, but a comma outside round brackets would split it into two
// macro arguments.
#define HD_LOCKED_WAKE(body) \
  do {                       \
    std::unique_lock lk(d->mu); \
    body;                    \
    d->Wake();               \
  } while (0)

void TQuentaSim::SetFaults(const TFaults& faults) { HD_LOCKED_WAKE(d->faults = faults); }
// Silence stops the handling of received lines only; lines the model produces by itself as time
// passes still go out.
void TQuentaSim::SetSilent(bool silent) { HD_LOCKED_WAKE(d->faults.bSilent = silent); }
void TQuentaSim::SetNoReply(int commands) { HD_LOCKED_WAKE(d->faults.nNoReply = commands); }
void TQuentaSim::DropLines(int n) { HD_LOCKED_WAKE(d->faults.nDropLines = n); }
void TQuentaSim::GarbleLines(int n) { HD_LOCKED_WAKE(d->faults.nGarbleLines = n); }
void TQuentaSim::SplitLines(int n, int pauseMs) {
  HD_LOCKED_WAKE(d->faults.nSplitLines = n; d->faults.nSplitPauseMs = pauseMs);
}
void TQuentaSim::SetReplyDelayMs(int ms) { HD_LOCKED_WAKE(d->faults.nDelayMs = std::max(0, ms)); }
void TQuentaSim::DelayReply(const QString& line, int ms) {
  // Waits for the next heard line equal to this one, case and outer blanks aside. A second call
  // replaces the first.
  HD_LOCKED_WAKE(d->faults.sLateReplyTo = line; d->faults.nLateReplyMs = std::max(0, ms));
}
int TQuentaSim::LateRepliesHeld() const {
  std::unique_lock lk(d->mu);
  // Counts chunks, not replies: a reply split in two counts twice.
  return int(d->held.size());
}

// Writes straight to the terminal, past the queues, the faults, the pacing and the rate check, so
// these bytes can land in the middle of a queued reply. It stops at the first write that fails,
// and only bytes really written are counted.
void TQuentaSim::InjectBytes(const QByteArray& bytes) {
  std::unique_lock lk(d->mu);
  if (d->nMaster < 0 || d->bHungUp) return;
  qint64 done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(d->nMaster, bytes.constData() + done, size_t(bytes.size() - done));
    if (n <= 0) break;
    done += n;
  }
  d->nBytesInjected += done;
}

void TQuentaSim::Reboot(int baud, const QByteArray& startupText) {
  std::unique_lock lk(d->mu);
  d->RebootLocked(baud, startupText);
}

// Replaces an earlier request; an empty line cancels it. A count below 1 is taken as 1, the very
// next match.
void TQuentaSim::RebootOn(const QString& line, int n, int baud, const QByteArray& startupText) {
  std::unique_lock lk(d->mu);
  d->sRebootOn = line.trimmed().toLatin1().toUpper();
  d->nRebootOnCount = std::max(1, n);
  d->nRebootBaud = baud;
  d->sRebootText = startupText;
}

int TQuentaSim::Reboots() const {
  std::unique_lock lk(d->mu);
  return d->nReboots;
}

// The thread and the model go on without a port; output is thrown away until Reappear.
void TQuentaSim::Vanish() {
  HD_LOCKED_WAKE(d->ClosePty(); d->RemoveLink(); d->bVanished = true);
}

bool TQuentaSim::Reappear(QString* error) {
  std::unique_lock lk(d->mu);
  if (!d->bRunning) return false;
  if (!d->bVanished) return true;
  if (!d->OpenPty(error)) return false;
  d->bVanished = false;
  d->Wake();
  return true;
}

bool TQuentaSim::IsVanished() const {
  std::unique_lock lk(d->mu);
  return d->bVanished;
}

// ---- line record

std::vector<TReceivedLine> TQuentaSim::Received() const {
  std::unique_lock lk(d->mu);
  return {d->received.begin(), d->received.end()};
}

QStringList TQuentaSim::ReceivedLines() const {
  QStringList l;
  // Received takes the lock itself, so it must not be held here.
  for (const auto& r : Received()) l << r.sLine;
  return l;
}

QStringList TQuentaSim::HeardLines() const {
  QStringList l;
  for (const auto& r : Received())
    if (r.bHeard) l << r.sLine;
  return l;
}

void TQuentaSim::ClearReceived() {
  std::unique_lock lk(d->mu);
  // The running number is kept, so lines received later do not repeat the numbers of cleared ones.
  d->received.clear();
  d->received.shrink_to_fit();
}

// Lines already in the record count as well, so to wait for a new one, call ClearReceived before
// the action that causes it. Lines not heard are passed over. The lock is free during the wait, so
// the thread can go on recording.
bool TQuentaSim::WaitForLine(const QString& line, int timeoutMs, bool prefix) const {
  std::unique_lock lk(d->mu);
  return d->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& r : d->received) {
      if (r.bHeard && (prefix ? r.sLine.startsWith(line) : r.sLine == line)) return true;
    }
    return false;
  });
}

// Looks at the output queues only, not at whether the model is busy. On a model clock a held reply
// leaves only when that clock moves on, so the wait can run out before then.
bool TQuentaSim::WaitIdle(int timeoutMs) const {
  std::unique_lock lk(d->mu);
  return d->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return d->out.empty() && d->held.empty(); });
}

qint64 TQuentaSim::BytesSent() const {
  std::unique_lock lk(d->mu);
  return d->nBytesSent;
}

TQuentaSim::TTraffic TQuentaSim::Traffic() const {
  std::unique_lock lk(d->mu);
  TTraffic t;
  t.nRead = d->nBytesRead;
  t.nWritten = d->nBytesSent + d->nBytesInjected;
  t.nResets = d->nResets;
  t.nLines = d->nLines;
  t.bHungUp = d->bHungUp;
  int waiting = 0;
  // Bytes the other side has written and the thread has not read yet; they count as work to come.
  if (d->nMaster >= 0 && !d->bHungUp && ::ioctl(d->nMaster, FIONREAD, &waiting) != 0) waiting = 0;
  const bool due = d->Due() || d->HeldDue();
  // Work found due here is not done in this call but left to the thread, which is woken for it.
  if (due) d->Wake();
  // A late reply still held back is not on its way: the host's clock runs on meanwhile.
  t.bWorking = !d->out.empty() || (!d->fnClock && d->model.Streaming()) || due || waiting > 0;
  t.nUnread = waiting;
  return t;
}

// ---- serial line

int TQuentaSim::ListenBaud() const {
  std::unique_lock lk(d->mu);
  return d->model.nListenBaud;
}
// Changes only the simulated side; the port keeps the rate its program has set.
void TQuentaSim::SetListenBaud(int baud) { HD_LOCKED_WAKE(d->model.nListenBaud = baud); }
void TQuentaSim::SetCheckBaud(bool check) { HD_LOCKED_WAKE(d->bCheckBaud = check); }
void TQuentaSim::SetPaceOutput(bool pace) { HD_LOCKED_WAKE(d->bPace = pace); }
int TQuentaSim::PortBaud() const {
  std::unique_lock lk(d->mu);
  return d->PortBaudLocked();
}
void TQuentaSim::SetTimeScale(double scale) {
  // The time so far is counted with the old scale before the new one takes over. After 10 s at
  // scale 1, a change to 0.1 leaves the model at 10 s, and the next real second adds 10 more.
  HD_LOCKED_WAKE(d->Sync(); d->Rebase(); d->fScale = std::max(1e-4, scale));
}
// The old clock counts up to now, then Rebase takes the new one's first reading as its base, so
// model time does not jump. The function is called with the lock held, also from the worker
// thread, so it must not call back into the simulator.
void TQuentaSim::SetModelClock(std::function<qint64()> nowMs) {
  HD_LOCKED_WAKE(d->Sync(); d->fnClock = std::move(nowMs); d->Rebase());
}
// To be called after the model clock was moved. The thread sets no timeout for events on that
// clock, so without the call it notices them only at its next turn.
void TQuentaSim::TimeMoved() {
  std::unique_lock lk(d->mu);
  if (d->fnClock) d->Wake();
}

// The function gets the model brought up to date, and runs with the lock held: it must not call
// the simulator's own methods, nor keep the reference for later.
void TQuentaSim::WithModel(const std::function<void(TQuentaModel&, double)>& f) {
  std::unique_lock lk(d->mu);
  d->Sync();
  std::vector<TOutLine> lines;
  d->model.Advance(d->fModelNow, lines);
  f(d->model, d->fModelNow);
  d->Enqueue(lines);
  d->Wake();
}

// ---- identity

void TQuentaSim::SetRevision(int major, int minor) {
  HD_LOCKED_WAKE(d->model.nMajorRev = major; d->model.nMinorRev = minor);
}
int TQuentaSim::MajorRev() const {
  std::unique_lock lk(d->mu);
  return d->model.nMajorRev;
}
int TQuentaSim::MinorRev() const {
  std::unique_lock lk(d->mu);
  return d->model.nMinorRev;
}
void TQuentaSim::SetHelloReply(const QString& reply) { HD_LOCKED_WAKE(d->model.sHelloOverride = reply); }
void TQuentaSim::SetSystemId(int id) { HD_LOCKED_WAKE(d->model.Params[19] = QString::number(id)); }
int TQuentaSim::SystemId() const {
  std::unique_lock lk(d->mu);
  // The id is kept as text in parameter 19; text that is not a number reads as 0.
  return d->model.Params[19].toInt();
}
void TQuentaSim::SetPassword(const QString& password) { HD_LOCKED_WAKE(d->model.sPassword = password); }
bool TQuentaSim::Privileged() const {
  std::unique_lock lk(d->mu);
  return d->model.bPrivileged;
}

// ---- status

int TQuentaSim::StatusByte(int n) const {
  std::unique_lock lk(d->mu);
  d->Sync();
  std::vector<TOutLine> lines;
  d->model.Advance(d->fModelNow, lines);
  d->Enqueue(lines);
  return d->model.StatusByte(n, d->fModelNow);
}
void TQuentaSim::SetStatusByte(int n, int value) {
  std::unique_lock lk(d->mu);
  // Bytes 0 to 3 get a fixed value cut to 8 bits, so 300 becomes 44, and a negative value is
  // stored as -1. Numbers 4 and 5 set the error and failure codes; others change nothing.
  if (n >= 0 && n < 4) d->model.nStatusOverride[size_t(n)] = value < 0 ? -1 : (value & 255);
  else if (n == 4) d->model.nError = value;
  else if (n == 5) d->model.nFailure = value;
  d->Wake();
}
void TQuentaSim::SetErrorCode(int code, bool sticky) {
  HD_LOCKED_WAKE(d->model.nError = code; d->model.bErrorSticky = sticky);
}
void TQuentaSim::SetFailureCode(int code, bool sticky) {
  HD_LOCKED_WAKE(d->model.nFailure = code; d->model.bFailureSticky = sticky);
}
int TQuentaSim::ErrorCode() const {
  std::unique_lock lk(d->mu);
  return d->model.nError;
}
int TQuentaSim::Refusals(const QString& mnemonic) const {
  std::unique_lock lk(d->mu);
  const QByteArray m = mnemonic.toUpper().toLatin1();
  int n = 0;
  for (const auto& [word, count] : d->model.Refused)
    if (m.isEmpty() || word == m) n += count;
  return n;
}
int TQuentaSim::FailureCode() const {
  std::unique_lock lk(d->mu);
  return d->model.nFailure;
}
// The time is model time: 1000 ms at scale 0.1 are over after 100 real ms. A negative value sets
// no end, and 0 ends it now.
void TQuentaSim::SetBusy(int ms) {
  std::unique_lock lk(d->mu);
  d->Sync();
  if (ms < 0) d->model.fBusyUntil = std::numeric_limits<double>::infinity();
  else if (ms == 0) d->model.fBusyUntil = 0;
  else d->model.fBusyUntil = d->fModelNow + ms / 1000.0;
  d->Wake();
}
bool TQuentaSim::Busy() const {
  std::unique_lock lk(d->mu);
  d->Sync();
  return d->model.Busy(d->fModelNow);
}

// ---- parameters, temperatures, counts

QString TQuentaSim::Param(int n) const {
  std::unique_lock lk(d->mu);
  // Looked up with find, because the index operator would add an empty entry for a number that is
  // not there.
  auto it = d->model.Params.find(n);
  return it == d->model.Params.end() ? QString() : it->second;
}
void TQuentaSim::SetParam(int n, const QString& value) { HD_LOCKED_WAKE(d->model.Params[n] = value); }
bool TQuentaSim::HasParam(int n) const {
  std::unique_lock lk(d->mu);
  return d->model.ParamExists(n) && d->model.Params.count(n);
}
// The values that a reboot loads back into the working parameters.
QString TQuentaSim::StoredParam(int n) const {
  std::unique_lock lk(d->mu);
  auto it = d->model.StoredParams.find(n);
  return it == d->model.StoredParams.end() ? QString() : it->second;
}
int TQuentaSim::WriteCount() const {
  std::unique_lock lk(d->mu);
  return d->model.nWrites;
}
double TQuentaSim::Temperature(int n) const {
  std::unique_lock lk(d->mu);
  d->Sync();
  std::vector<TOutLine> lines;
  d->model.Advance(d->fModelNow, lines);
  d->Enqueue(lines);
  return n >= 0 && n < 3 ? d->model.fTemp[size_t(n)] : 0;
}
double TQuentaSim::LiftDownTemperature() const {
  std::unique_lock lk(d->mu);
  return d->model.fLiftDownTemp;
}
// The model is advanced first, so the time already passed is worked out with the old temperature;
// the new one applies from now on.
void TQuentaSim::SetTemperature(int n, double celsius) {
  std::unique_lock lk(d->mu);
  d->Sync();
  std::vector<TOutLine> lines;
  d->model.Advance(d->fModelNow, lines);
  d->Enqueue(lines);
  if (n >= 0 && n < 3) d->model.fTemp[size_t(n)] = celsius;
  d->Wake();
}
void TQuentaSim::SetTemperatureReply(int n, const QString& reply) {
  HD_LOCKED_WAKE(if (n >= 0 && n < 3) d->model.sTempReply[size_t(n)] = reply);
}
int TQuentaSim::Background() const {
  std::unique_lock lk(d->mu);
  return d->model.nBackground;
}
void TQuentaSim::SetBackground(int counts) { HD_LOCKED_WAKE(d->model.nBackground = counts); }
double TQuentaSim::CountRate() const {
  std::unique_lock lk(d->mu);
  return d->model.fDarkRate;
}
void TQuentaSim::SetCountRate(double countsPerSecond) {
  HD_LOCKED_WAKE(d->model.fDarkRate = std::max(0.0, countsPerSecond));
}
void TQuentaSim::SetDeadTime(double seconds) { HD_LOCKED_WAKE(d->model.fDeadTime = std::max(0.0, seconds)); }
// The flag and both values are carried over a reboot. The decay is kept above zero.
void TQuentaSim::SetCurve(double peak, double decay) {
  HD_LOCKED_WAKE(d->model.fPeak = std::max(0.0, peak); d->model.fDecay = std::max(1e-6, decay);
                 d->model.bFixedCurve = true);
}
TAliquot TQuentaSim::Aliquot(int position) const {
  std::unique_lock lk(d->mu);
  d->Sync();
  // Positions count from 1 and index the discs directly, so element 0 is not handed out. Anything
  // outside the range gives an aliquot built with false.
  if (position < 1 || position > kPositions) return TAliquot{false};
  return d->model.Samples.Discs[size_t(position)];
}
void TQuentaSim::SetSamples(const std::vector<TSampleEntry>& samples) {
  HD_LOCKED_WAKE(d->model.Samples.Load(samples));
}
double TQuentaSim::DoseRate() const {
  std::unique_lock lk(d->mu);
  return d->model.Samples.fDoseRate;
}
void TQuentaSim::SetDoseRate(double gyPerSecond) {
  HD_LOCKED_WAKE(d->model.Samples.fDoseRate = std::max(0.0, gyPerSecond));
}
void TQuentaSim::SetDataValues(const std::vector<int>& counts) { HD_LOCKED_WAKE(d->model.DataValues = counts); }
void TQuentaSim::SetStreamFault(int line, TStreamFault fault) {
  const char kind = fault == TStreamFault::Letter ? 'L'
                    : fault == TStreamFault::Drop ? 'D'
                    : fault == TStreamFault::Garble ? 'G'
                                                    : 0;
  // A fault kind without a letter also resets the line number to 0, so no half-set fault is left
  // behind.
  HD_LOCKED_WAKE(d->model.nStreamFaultLine = kind ? line : 0; d->model.cStreamFault = kind);
}

void TQuentaSim::StallStream(int afterLine, double seconds) {
  HD_LOCKED_WAKE(d->model.nStallAfter = afterLine; d->model.fStallSeconds = std::max(0.0, seconds));
}

std::vector<int> TQuentaSim::LastData() const {
  std::unique_lock lk(d->mu);
  return d->model.LastData;
}
int TQuentaSim::Value(const QString& name) const {
  std::unique_lock lk(d->mu);
  d->Sync();
  std::vector<TOutLine> lines;
  d->model.Advance(d->fModelNow, lines);
  d->Enqueue(lines);
  // The two rates are fields of their own and not entries in the table; their fractions are cut
  // off. A name that is not known gives 0.
  if (name == QLatin1String("ledrate")) return int(d->model.fLedRate);
  if (name == QLatin1String("calledrate")) return int(d->model.fCalLedRate);
  auto it = d->model.Values.find(name);
  return it == d->model.Values.end() ? 0 : it->second;
}
void TQuentaSim::SetValue(const QString& name, int value) {
  std::unique_lock lk(d->mu);
  // Negative rates become 0, while other values are stored as given.
  if (name == QLatin1String("ledrate")) d->model.fLedRate = std::max(0, value);
  else if (name == QLatin1String("calledrate")) d->model.fCalLedRate = std::max(0, value);
  else d->model.Values[name] = value;
  d->Wake();
}

QString TQuentaSim::StateSummary() const {
  std::unique_lock lk(d->mu);
  d->Sync();
  std::vector<TOutLine> lines;
  d->model.Advance(d->fModelNow, lines);
  d->Enqueue(lines);
  const TQuentaModel& m = d->model;
  const auto onOff = [&](const char* k) { return m.V(k) ? QStringLiteral("on") : QStringLiteral("off"); };
  // Indexed by the lift value, which is clamped to 0 to 2 below so that it cannot reach past the
  // end.
  static const char* lift[] = {"down", "up", "moving"};
  QString leds;
  // The text after the "ls." prefix is the name shown, so "ls.B" set to 2 gives "B(pulsed)".
  for (const char* k : {"ls.B", "ls.I", "ls.E", "ls.1", "ls.2"})
    if (m.V(k)) leds += QString::fromLatin1(k + 3) + (m.V(k) == 2 ? "(pulsed)" : "") + " ";
  if (m.V("blue")) leds += QStringLiteral("blue ");
  if (m.V("ir")) leds += QStringLiteral("IR ");
  // Each arg call fills the lowest numbers still open, so the calls must stay in the order of the
  // placeholders. The power is kept in tenths: 455 is shown as 45.5 %.
  return QStringLiteral(
             "lift %1, position %2%3, heater %4 (set %5, sample %6 C), lamp %7, shutter %8, "
             "LEDs %9at %10 %, filters %11/%12, detector %13, focus %14, vacuum %15, N2 %16, "
             "beta %17, %18")
      .arg(QString::fromLatin1(lift[std::clamp(m.V("lift"), 0, 2)]))
      .arg(m.V("position"))
      .arg(m.V("onpos") ? QString() : QStringLiteral(" (between)"))
      .arg(onOff("heater"))
      .arg(std::lround(m.fTemp[0]))
      .arg(std::lround(m.fTemp[1]))
      .arg(onOff("lamp"), onOff("shutter"))
      .arg(leds.isEmpty() ? QStringLiteral("off ") : leds)
      .arg(m.V("irpower") / 10.0)
      .arg(m.V("filter1"))
      .arg(m.V("filter2"))
      .arg(m.V("detector"))
      .arg(m.V("focus"))
      .arg(onOff("vacuum"), onOff("n2"), onOff("beta"))
      .arg(m.Busy(d->fModelNow) ? QStringLiteral("busy") : QStringLiteral("idle"));
}

// ---- head driver board

QByteArray TQuentaSim::EEProm() const {
  std::unique_lock lk(d->mu);
  return d->model.EEProm;
}
void TQuentaSim::SetEEProm(const QByteArray& bytes) {
  // Overwrites from address 0 on and leaves the bytes behind the new ones as they were; anything
  // past 65536 bytes is cut off.
  HD_LOCKED_WAKE(d->model.EEProm.replace(0, std::min<int>(int(bytes.size()), 65536), bytes.left(65536)));
}
void TQuentaSim::FailEEPromRead(int address) { HD_LOCKED_WAKE(d->model.nEEPromFailRead = address); }
void TQuentaSim::FailEEPromWrite(int address) { HD_LOCKED_WAKE(d->model.nEEPromFailWrite = address); }
void TQuentaSim::FailBoardCommand(int cmd, int times) {
  // A count of 0 or less takes the failure away again.
  HD_LOCKED_WAKE(if (times > 0) d->model.BoardFailures[cmd] = times; else d->model.BoardFailures.erase(cmd));
}
void TQuentaSim::SetLEDCurve(int source, const std::vector<std::pair<int, int>>& points) {
  // Source numbers are clamped, here and in the methods below: 5 reaches source 2 and -1 reaches
  // source 0.
  HD_LOCKED_WAKE(d->model.Sources[size_t(std::clamp(source, 0, 2))].Curve = points);
}
std::vector<std::pair<int, int>> TQuentaSim::LEDResponse(int source, bool stored) const {
  std::unique_lock lk(d->mu);
  const auto& s = d->model.Sources[size_t(std::clamp(source, 0, 2))];
  return stored ? s.Stored : s.Measured;
}
void TQuentaSim::SetLEDResponse(int source, bool stored, const std::vector<std::pair<int, int>>& points) {
  std::unique_lock lk(d->mu);
  auto& s = d->model.Sources[size_t(std::clamp(source, 0, 2))];
  (stored ? s.Stored : s.Measured) = points;
}
void TQuentaSim::SetCalibrationError(bool error) { HD_LOCKED_WAKE(d->model.bCalError = error); }

namespace {
// Gives a pointer into the source itself, for reading or writing, to be used only under the lock.
// Names must match in case; an unknown one gives null.
int* SourceWord(TQuentaModel::TSource& s, const QString& name) {
  const std::pair<const char*, int*> words[] = {
      {"MaxV_FB", &s.MaxV_FB}, {"AbsMaxV_led", &s.AbsMaxV_led}, {"AbsMaxV_cur", &s.AbsMaxV_cur},
      {"LongInt", &s.LongInt}, {"ShortInt", &s.ShortInt},       {"VThres", &s.VThres},
      {"nCalPts", &s.nCalPts}, {"P", &s.P},                     {"I", &s.I},
      {"D", &s.D},             {"RegStart", &s.RegStart},       {"RegTres", &s.RegTres},
  };
  for (const auto& w : words)
    if (name == QLatin1String(w.first)) return w.second;
  return nullptr;
}
}  // namespace

int TQuentaSim::BoardWord(int source, const QString& name) const {
  std::unique_lock lk(d->mu);
  int* w = SourceWord(d->model.Sources[size_t(std::clamp(source, 0, 2))], name);
  // -1 stands for an unknown name, so a word that holds -1 looks the same.
  return w ? *w : -1;
}
void TQuentaSim::SetBoardWord(int source, const QString& name, int value) {
  std::unique_lock lk(d->mu);
  if (int* w = SourceWord(d->model.Sources[size_t(std::clamp(source, 0, 2))], name)) *w = value;
}
void TQuentaSim::SetCarouselStepSeconds(double seconds) {
  HD_LOCKED_WAKE(d->model.fStepSeconds = std::max(0.05, seconds));
}
double TQuentaSim::CarouselStepSeconds() const {
  std::unique_lock lk(d->mu);
  return d->model.fStepSeconds;
}
void TQuentaSim::SetPumpDownSeconds(double seconds) {
  HD_LOCKED_WAKE(d->model.fPumpDownSeconds = std::max(0.0, seconds));
}
void TQuentaSim::SetCoolRate(double celsiusPerSecond) {
  HD_LOCKED_WAKE(d->model.fCoolRate = std::max(0.01, celsiusPerSecond));
}
void TQuentaSim::SetCoolToLimit(double celsius) { HD_LOCKED_WAKE(d->model.fCoolToLimit = celsius); }

TReaderTimes TQuentaSim::ReaderTimes() const {
  std::unique_lock lk(d->mu);
  d->Sync();
  std::vector<TOutLine> lines;
  d->model.Advance(d->fModelNow, lines);
  d->Enqueue(lines);
  TReaderTimes t = d->model.ReaderTimes(d->fModelNow);
  // Turns model seconds back into real ones, undoing the division by the scale made when the
  // pacing was noted: 20 model seconds at scale 0.1 are 2 real ones. The line count needs no
  // change.
  for (double& k : t.fKind) k *= d->fScale;
  t.fReader *= d->fScale;
  t.fPacing *= d->fScale;
  return t;
}
void TQuentaSim::ClearReaderTimes() { HD_LOCKED_WAKE(d->model.Work.Clear()); }

QString TQuentaSim::ReaderTimesText(const TReaderTimes& t) {
  const auto k = [&](TWork w) { return t.fKind[size_t(w)]; };
  // One key and value to a line with six decimals, so half a second reads 0.500000.
  return QStringLiteral(
             "reader=%1\npacing=%2\nbusy=%3\nheating=%4\ncooling=%5\nmoving=%6\npumping=%7\n"
             "lines=%8\n")
      .arg(t.fReader, 0, 'f', 6)
      .arg(t.fPacing, 0, 'f', 6)
      .arg(k(TWork::Busy), 0, 'f', 6)
      .arg(k(TWork::Heating), 0, 'f', 6)
      .arg(k(TWork::Cooling), 0, 'f', 6)
      .arg(k(TWork::Moving), 0, 'f', 6)
      .arg(k(TWork::Pumping), 0, 'f', 6)
      .arg(t.nLines);
}

void TQuentaSim::SetPulseCalibrationSeconds(double seconds) {
  HD_LOCKED_WAKE(d->model.fPulseCalSeconds = std::max(0.0, seconds));
}

// ---- upload

QByteArray TQuentaSim::UploadedFile() const {
  std::unique_lock lk(d->mu);
  return d->model.Uploaded;
}
bool TQuentaSim::UploadComplete() const {
  std::unique_lock lk(d->mu);
  return d->model.bUploadDone;
}
int TQuentaSim::UploadTotal() const {
  std::unique_lock lk(d->mu);
  return d->model.UploadTotal();
}
int TQuentaSim::FramesReceived() const {
  std::unique_lock lk(d->mu);
  return d->model.nFramesSeen;
}
void TQuentaSim::RefuseBlock(int block, int times) { HD_LOCKED_WAKE(d->model.RefusedBlocks[block] = times); }
void TQuentaSim::SetInstallFailure(int errorCode) { HD_LOCKED_WAKE(d->model.nInstallFailCode = errorCode); }
bool TQuentaSim::Installed() const {
  std::unique_lock lk(d->mu);
  return d->model.bInstalled;
}
QByteArray TQuentaSim::ProgramMemory() const {
  std::unique_lock lk(d->mu);
  return d->model.Program;
}

// Makes a received line fit to be shown: a password line is masked, and elsewhere control and
// non-ASCII characters are written as hex codes, so the byte 2 becomes <02>.
QString ShownReceivedLine(const QString& line) {
  const QString t = line.trimmed();
  static const QString kBlanks = QStringLiteral(" \t\v\f");
  // Needs a blank and something after the command: "ep abc" is masked, "EP" alone or "EPX" is not.
  // The stars are always eight, so they do not give away the password's length.
  if (t.size() > 2 && t.left(2).compare(QLatin1String("EP"), Qt::CaseInsensitive) == 0 &&
      kBlanks.contains(t[2]))
    return QStringLiteral("EP ********");
  QString out;
  for (QChar c : line) {
    const ushort u = c.unicode();
    out += (u < 32 || u >= 127) ? QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0')) : QString(c);
  }
  return out;
}

}  // namespace quenta
