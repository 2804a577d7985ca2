/*
 * Relays serial bytes between a pseudo-terminal it creates and the controller's port, damaging
 * some on the way, on one thread of its own. Run polls both ends and hands what it reads to Feed,
 * which cuts it at line feeds; Line picks the faults, records them and queues chunks, and Flush
 * writes a chunk once its time has come. The public methods run on their callers' threads and
 * share TImpl with that thread under `mu`. Bytes move only after Start has succeeded. Undetectable
 * and LastNumber work on their arguments alone and need no running line.
 */
#include "support/noisy_line.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <random>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace noisyline {

namespace {

qint64 NowUs() {
  using namespace std::chrono;
  // The steady clock never steps back, so differences between two readings hold even when the
  // system time is changed.
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// A line end that has not come: what has arrived of the line goes on after this long.
constexpr qint64 kPartialLineUs = 30000;
// A line waiting to be merged with the next goes on alone after this long.
constexpr qint64 kMergeWaitUs = 500000;

// Makes line bytes printable for messages: CR and LF become \r and \n, other bytes outside
// printable ASCII two hex digits, so 7 gives \x07.
QByteArray Shown(const QByteArray& b) {
  QByteArray s;
  for (const char c : b) {
    const auto u = uchar(c);
    if (c == '\r') s += "\\r";
    else if (c == '\n') s += "\\n";
    else if (u < 32 || u >= 127) s += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    else s += c;
  }
  return s;
}

// Raw mode keeps the terminal layer from echoing or translating CR and LF, which would add changes
// that no record shows. A `speed` of 0 leaves the rate alone, and a descriptor whose settings
// cannot be read is left as it is.
void MakeRaw(int fd, speed_t speed) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  if (speed) cfsetspeed(&t, speed);
  tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

const char* KindName(TKind k) {
  switch (k) {
    case TKind::BitFlip: return "bit flip";
    case TKind::Drop: return "dropped byte";
    case TKind::Double: return "doubled byte";
    case TKind::StrayCR: return "stray CR";
    case TKind::StrayLF: return "stray LF";
    case TKind::Garbage: return "garbage line";
    case TKind::Delay: return "delay";
    case TKind::Split: return "split line";
    case TKind::Merge: return "merged lines";
    case TKind::Replace: return "replaced line";
    case TKind::HangUp: return "hang-up";
  }
  return "?";
}

// The line texts go in with a single multi-argument `arg`, so a percent sign followed by a digit
// inside a damaged line is not taken for a place marker.
QString TRecord::Text() const {
  return QStringLiteral("%1 %2%3 at %4 ms: \"%5\" -> \"%6\"%7")
      .arg(Dir == TDir::ToController ? QStringLiteral("to controller") : QStringLiteral("from controller"),
           QString::fromLatin1(KindName(Kind)), bAimed ? QStringLiteral(" (aimed)") : QString())
      .arg(nAtMs)
      .arg(QString::fromLatin1(Shown(sLine)), QString::fromLatin1(Shown(sDamaged)),
           sQuestion.isEmpty() ? QString()
                               : QStringLiteral(" after \"%1\"").arg(QString::fromLatin1(Shown(sQuestion))));
}

// The line's thread holds `mu` except while it polls or sleeps. `fnClock` is called with `mu`
// held, so the clock function must not call back into the TNoisyLine: the mutex is not recursive.
struct TNoisyLine::TImpl {
  // A piece of output written in one go. It must pass both `dueUs` (real time) and, with a clock,
  // `holdUntilMs` (the clock's time) before it goes.
  struct TChunk {
    QByteArray bytes;
    qint64 dueUs = 0;
    qint64 gapUs = 0;  // after the chunk before it has gone
    bool bMerge = false;
    qint64 mergeUntilUs = 0;
    qint64 holdUntilMs = -1;  // with a clock: held back until this time of it
  };
  // One direction of the line. `out` is strictly first in, first out: a chunk that may not go yet
  // blocks those behind it, which keeps the byte order.
  struct TSide {
    QByteArray line;  // what has come of the current line
    qint64 lastUs = 0;
    std::deque<TChunk> out;
    qint64 bytes = 0;
    qint64 written = 0;
    // A delayed line holds back what comes behind it by as much, each line keeping its own
    // time (the line's latency), until the line has caught up (nothing waits any more).
    qint64 latencyUs = 0;
  };

  QString sController;
  TOptions opt;
  std::vector<TAim> aims;
  // `aimSeen`, `aimDone` and `aimAfterSeen` run parallel to `aims`, with the same index for the
  // same aim; Aim extends the four together.
  std::vector<int> aimSeen;
  std::vector<bool> aimDone;
  std::vector<bool> aimAfterSeen;  // the aim's `After` line has passed
  bool bNoisy = true;
  std::mt19937 rng;
  std::function<qint64()> fnClock;
  qint64 ClockMs() const { return fnClock ? fnClock() : 0; }
  // The first chunk waits for the clock (and so does everything behind it).
  bool HeldByClock(const TSide& s) const {
    return fnClock && !s.out.empty() && s.out.front().holdUntilMs > ClockMs();
  }

  mutable std::mutex mu;
  std::thread thread;
  std::atomic<bool> bStop{false};
  int nMaster = -1;
  int nCtl = -1;
  // A pipe to end the thread's poll early: Wake writes to [1], the thread polls and drains [0].
  int nWake[2] = {-1, -1};
  QString sSlave;
  qint64 nStartUs = 0;
  speed_t nSpeed = 0;
  // Indexed by TDir, that is by where the bytes are going: 0 to the controller, 1 to the program.
  std::array<TSide, 2> sides;
  QByteArray sLastQuestion;
  std::vector<TRecord> records;

  double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); }
  // Both ends are included. A `hi` below `lo` counts as `lo`, since the distribution requires an
  // ordered range.
  int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, std::max(lo, hi))(rng); }

  void Wake() {
    if (nWake[1] >= 0) {
      const char c = 1;
      // The result can be ignored: the pipe does not block, and when it is full a wake is already
      // pending.
      [[maybe_unused]] ssize_t r = ::write(nWake[1], &c, 1);
    }
  }

  // One fault chosen for the current line; `at` is an index into the raw line, its line end
  // included.
  struct TFault {
    TKind kind;
    int at;
    int bit;
    int delayMs;
    bool aimed;
    QByteArray replacement;
  };
  bool bHangUpDue = false;
  bool bHungUp = false;

  // One line (its line end included, when it came) from one side.
  void Line(TDir dir, const QByteArray& raw) {
    const int di = int(dir);
    QByteArray text = raw;
    while (text.endsWith('\n') || text.endsWith('\r')) text.chop(1);
    // The question is kept as the program sent it, before damage. Blank lines do not replace it.
    if (dir == TDir::ToController && !text.isEmpty()) sLastQuestion = text;
    std::vector<TFault> faults;
    const QString t = QString::fromLatin1(text);
    for (size_t i = 0; i < aims.size(); ++i) {
      const TAim& a = aims[i];
      if (dir == TDir::ToController && !aimAfterSeen[i] && a.After.match(t).hasMatch()) {
        // The line that opens an aim is not itself counted as an occurrence, even if it also fits
        // `Match`.
        aimAfterSeen[i] = true;
        continue;
      }
      if (!aimAfterSeen[i]) continue;
      if (aimDone[i] || a.Dir != dir || !a.Match.match(t).hasMatch()) continue;
      if (dir == TDir::FromController && !a.Question.pattern().isEmpty() &&
          !a.Question.match(QString::fromLatin1(sLastQuestion)).hasMatch())
        continue;
      // With `nOccurrence` 2 the first match raises the count to 1 and is passed over; the second
      // reaches 2 and is hit. `aimDone` then keeps the aim from striking again.
      if (++aimSeen[i] < a.nOccurrence) continue;
      aimDone[i] = true;
      // Negative positions count back from the end of the text without its line end: -1 in a
      // 5-byte text gives index 4.
      int at = a.nAt < 0 ? int(text.size()) + a.nAt : a.nAt;
      if (a.bDigit) {
        std::vector<int> digits;
        for (int k = 0; k < int(text.size()); ++k)
          if (text[k] >= '0' && text[k] <= '9') digits.push_back(k);
        const int n = int(digits.size());
        // In "SP 36 0 130" the six digits lie at bytes 3, 4, 6, 8, 9 and 10, so `nAt` 2 gives byte
        // 6 and -1 gives d = 5, byte 10. A digit that does not exist falls back to byte 0.
        const int d = a.nAt < 0 ? n + a.nAt : a.nAt;
        at = d >= 0 && d < n ? digits[size_t(d)] : 0;
      }
      // The limit is the raw line, so a position equal to the text's length can still hit the CR
      // behind it.
      at = std::clamp(at, 0, std::max(0, int(raw.size()) - 1));
      faults.push_back({a.Kind, at, a.nBit, a.nDelayMs, true, a.sReplacement});
    }
    const unsigned kinds = opt.Kinds[size_t(di)];
    // An aimed fault keeps random ones off the same line, so its effect can be foreseen.
    if (faults.empty() && bNoisy && kinds != 0 && opt.fRatePerByte > 0) {
      std::vector<TKind> allowed;
      for (int k = 0; k < kKinds; ++k)
        if (kinds & (1u << k)) allowed.push_back(TKind(k));
      for (int i = 0; i < int(raw.size()); ++i) {
        // The draw is made for every byte, line end included, so long lines suffer more: at a rate
        // of 0.01 a 20-byte line has about an 18 % chance of at least one fault.
        if (Uniform() >= opt.fRatePerByte) continue;
        const TKind k = allowed[size_t(Between(0, int(allowed.size()) - 1))];
        faults.push_back({k, i, Between(0, 7), Between(opt.nDelayMinMs, opt.nDelayMaxMs), false, {}});
      }
    }
    const qint64 now = NowUs();
    // A hang-up is looked for first because it cancels whatever else was chosen for the line. Only
    // its own record is made, with `sDamaged` empty as nothing goes on; Run does the actual
    // closing.
    for (const TFault& f : faults) {
      if (f.kind != TKind::HangUp) continue;
      TRecord r;
      r.Dir = dir;
      r.Kind = f.kind;
      r.bAimed = true;
      r.nAtMs = (now - nStartUs) / 1000;
      r.sLine = text;
      if (dir == TDir::FromController) r.sQuestion = sLastQuestion;
      records.push_back(r);
      // The line does not go on, nor anything after it.
      bHangUpDue = true;
      return;
    }
    TSide& s = sides[size_t(di)];
    // An empty queue means the line has caught up, so an earlier delay no longer affects new
    // lines.
    if (s.out.empty()) s.latencyUs = 0;
    if (faults.empty()) {
      // After a line delayed by 1500 ms at time 0, a clean line arriving at 200 ms while the first
      // still waits is due at 1700 ms. With a clock the same latency goes into `holdUntilMs`
      // instead.
      TChunk c{raw, fnClock ? now : now + s.latencyUs};
      if (fnClock && s.latencyUs > 0) c.holdUntilMs = ClockMs() + s.latencyUs / 1000;
      s.out.push_back(c);
      return;
    }
    // The bytes as they go on.
    std::map<int, std::vector<const TFault*>> at;
    qint64 delayMs = 0;
    int splitAt = -1;
    bool merge = false;
    QByteArray garbage;
    for (const TFault& f : faults) {
      switch (f.kind) {
        // Several delays on one line do not add up; the longest counts.
        case TKind::Delay: delayMs = std::max<qint64>(delayMs, f.delayMs); break;
        // At least 1, so that the first burst is never cut off empty at the line's start.
        case TKind::Split: splitAt = std::max(1, f.at); break;
        case TKind::Merge: merge = true; break;
        case TKind::Garbage: {
          const int n = Between(1, 8);
          // Printable characters without the space, closed by its own CR LF, so the garbage
          // arrives as a separate line ahead of the real one.
          for (int i = 0; i < n; ++i) garbage += char(Between(0x21, 0x7e));
          garbage += "\r\n";
          break;
        }
        default: at[f.at].push_back(&f);
      }
    }
    QByteArray out = garbage;
    int splitOut = -1;
    const TFault* replace = nullptr;
    for (const TFault& f : faults)
      if (f.kind == TKind::Replace) replace = &f;
    // The replacement brings its own CR LF and the byte loop below is skipped, so byte faults and
    // splits on the same line have no effect.
    if (replace) out += replace->replacement + "\r\n";
    for (int i = 0; i < int(raw.size()) && !replace; ++i) {
      // The split is kept as a position in the output, which garbage and stray bytes shift: after
      // 7 bytes of garbage, a split at raw byte 3 falls at output byte 10.
      if (i == splitAt) splitOut = int(out.size());
      char c = raw[i];
      bool drop = false;
      int copies = 1;
      const auto it = at.find(i);
      if (it != at.end()) {
        for (const TFault* f : it->second) {
          // Flipping bit 0 turns '0' (0x30) into '1' (0x31). Stray CR and LF are appended at once
          // and so land before the byte, and a drop wins over a doubling of the same byte.
          if (f->kind == TKind::BitFlip) c = char(uchar(c) ^ (1u << (f->bit & 7)));
          else if (f->kind == TKind::Drop) drop = true;
          else if (f->kind == TKind::Double) ++copies;
          else if (f->kind == TKind::StrayCR) out += '\r';
          else if (f->kind == TKind::StrayLF) out += '\n';
        }
      }
      if (!drop)
        for (int k = 0; k < copies; ++k) out += c;
    }
    // One record per fault, but `sDamaged` is the finished output and shows the combined effect of
    // the faults on this line.
    for (const TFault& f : faults) {
      TRecord r;
      r.Dir = dir;
      r.Kind = f.kind;
      r.bAimed = f.aimed;
      r.nAtMs = (now - nStartUs) / 1000;
      r.sLine = text;
      r.sDamaged = out;
      if (dir == TDir::FromController) r.sQuestion = sLastQuestion;
      records.push_back(r);
    }
    // Taking the larger value means latency never shrinks while chunks wait, so a shorter delay
    // cannot bring a later line forward.
    s.latencyUs = std::max(s.latencyUs, delayMs * 1000);
    // With a clock the latency is the clock's: the line goes on once the clock has passed it.
    const qint64 due = fnClock ? now : now + s.latencyUs;
    const qint64 hold = fnClock && s.latencyUs > 0 ? ClockMs() + s.latencyUs / 1000 : -1;
    // A split point that was never reached, or with nothing left behind it, gives one ordinary
    // chunk.
    if (splitOut > 0 && splitOut < int(out.size())) {
      TChunk first{out.left(splitOut), due};
      first.holdUntilMs = hold;
      s.out.push_back(first);
      TChunk second{out.mid(splitOut), due};
      // The 20 to 100 ms pause is applied by Flush from the moment the first burst has gone, so a
      // late first burst does not swallow it.
      second.gapUs = qint64(Between(20, 100)) * 1000;
      // Only the second burst carries the merge, as it is the line's end that runs into the next
      // line.
      second.bMerge = merge;
      second.mergeUntilUs = now + kMergeWaitUs;
      second.holdUntilMs = hold;
      s.out.push_back(second);
    } else {
      TChunk c{out, due};
      c.bMerge = merge;
      c.mergeUntilUs = now + kMergeWaitUs;
      c.holdUntilMs = hold;
      s.out.push_back(c);
    }
  }

  void Feed(TDir dir, const char* data, qint64 n) {
    TSide& s = sides[size_t(int(dir))];
    s.bytes += n;
    s.lastUs = NowUs();
    s.line.append(data, int(n));
    // One read may bring several lines or part of one. Only LF ends a line here; the rest stays in
    // `line` for the next read or for Flush's time-out.
    for (;;) {
      const qsizetype lf = s.line.indexOf('\n');
      if (lf < 0) break;
      const QByteArray l = s.line.left(lf + 1);
      s.line.remove(0, lf + 1);
      Line(dir, l);
    }
  }

  // Writes what is due on one side to `fd`; the microseconds until the next is due (-1: none).
  qint64 Flush(TDir dir, int fd) {
    TSide& s = sides[size_t(int(dir))];
    const qint64 now = NowUs();
    // Bytes with no LF are passed on as a line of their own after 30 ms of silence, or they would
    // wait for ever.
    if (!s.line.isEmpty() && now - s.lastUs >= kPartialLineUs) {
      const QByteArray l = s.line;
      s.line.clear();
      Line(dir, l);
    }
    qint64 next = s.line.isEmpty() ? -1 : kPartialLineUs - (now - s.lastUs);
    while (!s.out.empty()) {
      TChunk& c = s.out.front();
      if (c.dueUs > now) return next < 0 ? c.dueUs - now : std::min(next, c.dueUs - now);
      // Held by the clock: `TimeMoved` wakes the thread.
      if (HeldByClock(s)) return next < 0 ? 50000 : std::min<qint64>(next, 50000);
      QByteArray bytes = c.bytes;
      size_t used = 1;
      if (c.bMerge) {
        // A merging chunk waits for a neighbour for up to 500 ms, counted from the line's arrival,
        // then goes alone.
        if (s.out.size() < 2 && now < c.mergeUntilUs) {
          const qint64 w = c.mergeUntilUs - now;
          return next < 0 ? w : std::min(next, w);
        }
        if (s.out.size() >= 2) {
          bytes += s.out[1].bytes;
          used = 2;
        }
      }
      // With no descriptor, as after a hang-up, the bytes are discarded and not counted as
      // written.
      if (fd >= 0) {
        qint64 done = 0;
        while (done < bytes.size()) {
          const ssize_t w = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
          if (w > 0) {
            done += w;
            s.written += w;
          } else if (w < 0 && errno == EINTR) {
            continue;
          } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waits up to 10 ms for room and tries again, so a full buffer does not lose bytes.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
          } else {
            break;  // nobody at the other end: the bytes are lost, as on a real line
          }
        }
      }
      for (size_t i = 0; i < used; ++i) s.out.pop_front();
      // The gap starts from the write just made. As `now` dates from the start of the call, the
      // next chunk usually counts as not yet due and goes in a following call.
      if (!s.out.empty()) s.out.front().dueUs = std::max(s.out.front().dueUs, NowUs() + s.out.front().gapUs);
    }
    return next;
  }

  void Run() {
    char buf[4096];
    std::unique_lock lk(mu);
    while (!bStop) {
      // The program's baud rate is the controller's line's.
      termios t{};
      // On Linux the master end shows the settings made on the slave, which is how the program's
      // chosen speed is seen here.
      if (nMaster >= 0 && tcgetattr(nMaster, &t) == 0) {
        const speed_t sp = cfgetospeed(&t);
        if (sp != nSpeed && nCtl >= 0) {
          termios c{};
          if (tcgetattr(nCtl, &c) == 0) {
            cfsetspeed(&c, sp);
            tcsetattr(nCtl, TCSANOW, &c);
          }
          nSpeed = sp;
        }
      }
      const qint64 w1 = Flush(TDir::ToController, nCtl);
      const qint64 w2 = Flush(TDir::FromController, nMaster);
      // The nearer of the two deadlines, where -1 means that side has none.
      qint64 waitUs = w1 < 0 ? w2 : (w2 < 0 ? w1 : std::min(w1, w2));
      // poll skips negative descriptors, so the closed master of a hung-up line needs no special
      // case.
      pollfd fds[3] = {{nWake[0], POLLIN, 0}, {nMaster, POLLIN, 0}, {nCtl, POLLIN, 0}};
      // Rounded up, so 1200 µs becomes 2 ms and the thread does not wake just before the deadline.
      // The 50 ms limit makes it look at the speed and at `bStop` again even on a quiet line.
      int timeoutMs = waitUs < 0 ? 50 : int(std::clamp<qint64>((waitUs + 999) / 1000, 0, 50));
      // The lock is released for the wait, or the public methods would be stuck until traffic
      // came.
      lk.unlock();
      const int r = ::poll(fds, 3, timeoutMs);
      lk.lock();
      if (r <= 0) continue;
      if (fds[0].revents & POLLIN)
        while (::read(nWake[0], buf, sizeof buf) > 0) {
        }
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::read(nMaster, buf, sizeof buf);
        if (n > 0) {
          Feed(TDir::ToController, buf, n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          // The program has closed its port: look again in a while. What was on its way from
          // the controller is lost with the line.
          sides[1].out.clear();
          lk.unlock();
          // While nobody has the port open, poll reports the hang-up at once; without this pause
          // the loop would spin.
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          lk.lock();
        }
      }
      if (fds[2].revents & POLLIN) {
        const ssize_t n = ::read(nCtl, buf, sizeof buf);
        if (n > 0) Feed(TDir::FromController, buf, n);
      }
      if (bHangUpDue && !bHungUp) {
        // The program's side goes: its port sees the hang-up; what was on its way is lost.
        bHungUp = true;
        if (nMaster >= 0) ::close(nMaster);
        nMaster = -1;
        for (auto& side : sides) {
          side.out.clear();
          side.line.clear();
        }
      }
    }
  }
};

TNoisyLine::TNoisyLine(const QString& controllerPath, const TOptions& options) : d(std::make_unique<TImpl>()) {
  d->sController = controllerPath;
  d->opt = options;
  d->rng.seed(options.nSeed);
}

TNoisyLine::~TNoisyLine() { Stop(); }

// Must not be called while the thread runs: assigning to a joinable std::thread ends the program.
// On failure `error`, when given, gets the failing step and the system's message.
bool TNoisyLine::Start(QString* error) {
  const auto fail = [&](const char* what) {
    if (error) *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(strerror(errno)));
    return false;
  };
  // Non-blocking, because Run and Flush count on reads and writes returning at once with the lock
  // held.
  const int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m < 0) return fail("posix_openpt");
  char name[128] = {};
  if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
    ::close(m);
    return fail("pseudo-terminal");
  }
  MakeRaw(m, B9600);
  const int c = ::open(d->sController.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (c < 0) {
    ::close(m);
    return fail("controller port");
  }
  MakeRaw(c, B9600);
  if (::pipe2(d->nWake, O_NONBLOCK | O_CLOEXEC) != 0) {
    ::close(m);
    ::close(c);
    return fail("pipe");
  }
  d->nMaster = m;
  d->nCtl = c;
  d->sSlave = QString::fromLocal8Bit(name);
  d->nStartUs = NowUs();
  d->bStop = false;
  // Started last, since Run uses the descriptors and the start time as soon as it begins.
  d->thread = std::thread([this] { d->Run(); });
  return true;
}

// Does nothing when the line was never started or has already stopped, so the destructor may
// follow an explicit call.
void TNoisyLine::Stop() {
  if (!d->thread.joinable()) return;
  d->bStop = true;
  // Ends a poll in progress instead of waiting out its time limit. The descriptors are closed only
  // after the join, as the thread uses them until then.
  d->Wake();
  d->thread.join();
  for (int* fd : {&d->nMaster, &d->nCtl, &d->nWake[0], &d->nWake[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// Empty until Start has succeeded.
QString TNoisyLine::PortPath() const {
  std::unique_lock lk(d->mu);
  return d->sSlave;
}

void TNoisyLine::SetOptions(const TOptions& options) {
  std::unique_lock lk(d->mu);
  d->opt = options;
  // Seeding again restarts the random sequence even when the seed is unchanged. Aims already set
  // stay in force.
  d->rng.seed(options.nSeed);
}

void TNoisyLine::Aim(const TAim& aim) {
  std::unique_lock lk(d->mu);
  d->aims.push_back(aim);
  d->aimSeen.push_back(0);
  d->aimDone.push_back(false);
  // An aim without `After` counts lines from the start.
  d->aimAfterSeen.push_back(aim.After.pattern().isEmpty());
}

bool TNoisyLine::HungUp() const {
  std::unique_lock lk(d->mu);
  return d->bHungUp;
}

void TNoisyLine::SetNoisy(bool on) {
  std::unique_lock lk(d->mu);
  d->bNoisy = on;
}

std::vector<TRecord> TNoisyLine::Records() const {
  std::unique_lock lk(d->mu);
  return d->records;
}

// Take RecordCount before a step and pass it here after it to get that step's faults; an index at
// or past the end gives an empty list.
std::vector<TRecord> TNoisyLine::RecordsSince(size_t from) const {
  std::unique_lock lk(d->mu);
  if (from >= d->records.size()) return {};
  return {d->records.begin() + ptrdiff_t(from), d->records.end()};
}

size_t TNoisyLine::RecordCount() const {
  std::unique_lock lk(d->mu);
  return d->records.size();
}

// Counts queued chunks, so a split line held by a delay counts as two, and a line still arriving
// is not counted.
int TNoisyLine::Held() const {
  std::unique_lock lk(d->mu);
  const qint64 now = NowUs();
  int n = 0;
  // A line whose time has come but that the line's thread has not written yet has not gone on
  // either.
  for (const auto& s : d->sides)
    for (const auto& c : s.out)
      if (c.dueUs > now || c.bMerge || d->fnClock) ++n;
  return n;
}

qint64 TNoisyLine::Written(TDir dir) const {
  std::unique_lock lk(d->mu);
  return d->sides[size_t(int(dir))].written;
}

// Chunks already queued keep the real due time they were given. With nullptr, nothing is held by a
// clock any more, so chunks the former clock held back go on.
void TNoisyLine::SetClock(std::function<qint64()> nowMs) {
  std::unique_lock lk(d->mu);
  d->fnClock = std::move(nowMs);
  d->Wake();
}

void TNoisyLine::TimeMoved() {
  std::unique_lock lk(d->mu);
  if (d->fnClock) d->Wake();
}

// Looking at the first chunk is enough: if the clock holds that one, everything behind it waits
// too.
bool TNoisyLine::Busy() const {
  std::unique_lock lk(d->mu);
  for (const auto& s : d->sides)
    if (!s.line.isEmpty() || (!s.out.empty() && !d->HeldByClock(s))) return true;
  return false;
}

qint64 TNoisyLine::Bytes(TDir dir) const {
  std::unique_lock lk(d->mu);
  return d->sides[size_t(int(dir))].bytes;
}

}  // namespace noisyline

namespace noisyline {

namespace {

// The damaged bytes as the receiver takes them: exactly one line, its CR LF at the end.
bool OneLine(const QByteArray& damaged, QByteArray& body) {
  if (!damaged.endsWith("\r\n")) return false;
  body = damaged.left(damaged.size() - 2);
  return !body.contains('\r') && !body.contains('\n');
}

}  // namespace

bool Undetectable(const TRecord& r) {
  // Other kinds are ruled out by kind alone, whatever the bytes look like.
  if (r.Kind != TKind::BitFlip && r.Kind != TKind::Drop && r.Kind != TKind::Double) return false;
  QByteArray body;
  // Damage to the line end fails here, and so does a line whose faults cancelled out and left its
  // text as it was.
  if (!OneLine(r.sDamaged, body) || body == r.sLine) return false;
  static const QRegularExpression number(QStringLiteral("^\\d+$"));
  static const QRegularExpression dataLine(QStringLiteral("^\\d{4} \\d+$"));
  static const QRegularExpression hello(QStringLiteral("^\\d{4}\\S$"));
  static const QRegularExpression command(QStringLiteral("^([A-Z]{2}( [0-9A-Z .,+-]*)?|!)$"));
  static const QRegularExpression statusRead(QStringLiteral("^RS +\\d$"));
  const QString was = QString::fromLatin1(r.sLine), is = QString::fromLatin1(body);
  // Only the result's form counts: "SP 36" turned into "SP 76" passes, "sP 36" does not.
  if (r.Dir == TDir::ToController) return command.match(is).hasMatch();
  for (const QRegularExpression* form : {&number, &dataLine, &hello}) {
    // Both texts must fit the same form: "120" losing its first digit is still a number, while
    // "0012 345" cut to "012 345" fits none.
    if (!form->match(was).hasMatch() || !form->match(is).hasMatch()) continue;
    // After "RS 4", "25" doubled to "255" passes but "99" to "999" does not. The length is tested
    // before the value because toInt gives 0 for a number too large for it.
    if (form == &number && statusRead.match(QString::fromLatin1(r.sQuestion)).hasMatch())
      return is.size() <= 3 && is.toInt() <= 255;
    return true;
  }
  return false;
}

// Going through a number drops leading zeros, so "0012 0345" gives "345" and results can be
// compared as text.
QString LastNumber(const QByteArray& line) {
  static const QRegularExpression re(QStringLiteral("(\\d+)\\D*$"));
  const auto m = re.match(QString::fromLatin1(line));
  return m.hasMatch() ? QString::number(m.captured(1).toLongLong()) : QString();
}

}  // namespace noisyline
