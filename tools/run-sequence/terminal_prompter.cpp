/*
 * Answers the program's message boxes on a text terminal. Message shows the box and then settles
 * it by the first of these that applies: its only button, a prepared answer, the safe answer when
 * input is already waiting, a question through Ask, or the safe answer again. SafeAnswer picks
 * that fallback once per box, and Ask returns it too on an empty line, a stop request or the end
 * of input. The end of input also clears bInteractive, so later boxes are no longer asked.
 */
#include "run-sequence/terminal_prompter.h"

#include "run-sequence/display_out.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace runseq {

namespace {

const char* KindText(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtWarning: return "Warning";
    case TMsgDlgType::mtError: return "Error";
    case TMsgDlgType::mtConfirmation: return "Confirmation";
    default: return "Message";
  }
}

// Tests one bit at a time up to mbAll, so names come in flag order; a flag above mbAll would be
// neither listed here nor counted below.
QStringList Buttons(TMsgDlgButtons buttons) {
  QStringList names;
  for (unsigned b = 1; b <= mbAll; b <<= 1)
    if (buttons & b) names << ButtonName(TMsgDlgBtn(b));
  return names;
}

int ButtonCount(TMsgDlgButtons buttons) {
  int n = 0;
  for (unsigned b = 1; b <= mbAll; b <<= 1) n += (buttons & b) ? 1 : 0;
  return n;
}

}  // namespace

TTerminalPrompter::TTerminalPrompter(std::vector<TAnswer> answers, bool terminal)
    : bInteractive(terminal), Answers(std::move(answers)) {
  // WriteDisplay adds no line end, so each text handed to Out brings its own where it wants one.
  Out = [](const QString& text) { runseq::WriteDisplay(text); };
}

QString TTerminalPrompter::Flat(const QString& text) { return text.simplified().toLower(); }

// The zero timeout makes this a look, not a wait, and nothing is read. Input that is not a
// terminal, such as a pipe, does not count as typed ahead.
bool TTerminalPrompter::TypedAhead(int fd) {
  if (!::isatty(fd)) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Cancel wins even over the box's default: Yes/No/Cancel with default Yes gives Cancel, Yes/No
// with default Yes gives Yes, and Yes/No without a default gives No. A default the box does not
// have is ignored, and the lowest flag is the last resort.
TMsgDlgBtn TTerminalPrompter::SafeAnswer(TMsgDlgButtons buttons, TMsgDlgBtn defaultBtn) {
  if (buttons & mbCancel) return mbCancel;
  if (defaultBtn != mbNone && (buttons & defaultBtn)) return defaultBtn;
  if (buttons & mbNo) return mbNo;
  for (unsigned b = 1; b <= mbAll; b <<= 1)
    if (buttons & b) return TMsgDlgBtn(b);
  return mbOK;
}

TModalResult TTerminalPrompter::Message(const QString& text, TMsgDlgType type,
                                        TMsgDlgButtons buttons, TMsgDlgBtn defaultBtn,
                                        const QString& caption) {
  ++nAsked;
  if (buttons == mbNone) buttons = mbOK;
  QString shown = text;
  // Pairs are reduced before single carriage returns; the other way round "\r\n" would become two
  // line breaks.
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1String("\n\r"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  Out(QStringLiteral("--- %1%2 ---\n%3\n")
          .arg(QLatin1String(KindText(type)), caption.isEmpty() ? QString() : QStringLiteral(": ") + caption, shown));
  // One button leaves nothing to choose, so neither the prepared answers nor the terminal are
  // consulted.
  if (ButtonCount(buttons) == 1) {
    const TMsgDlgBtn only = SafeAnswer(buttons, mbNone);
    Out(QStringLiteral("[%1]\n").arg(ButtonName(only)));
    return only;
  }
  const TMsgDlgBtn fallback = SafeAnswer(buttons, defaultBtn);
  const QString flat = Flat(text);
  for (const TAnswer& a : Answers) {
    if (!flat.contains(Flat(a.sText))) continue;
    if (buttons & a.nButton) {
      Out(QStringLiteral("[%1] (--answer)\n").arg(ButtonName(a.nButton)));
      return a.nButton;
    }
    // A match with an unusable button does not end the search: a later answer may still fit.
    Out(QStringLiteral("(the prepared answer %1 is not a button of this box)\n").arg(ButtonName(a.nButton)));
  }
  // The waiting input stays in the queue, so following boxes also take their fallback until
  // something reads it.
  if (bInteractive && TypedAhead(nInputFd)) {
    Out(QStringLiteral("[%1] (input typed ahead is left unread: the safe answer)\n").arg(ButtonName(fallback)));
    return fallback;
  }
  if (bInteractive) return Ask(buttons, fallback);
  Out(QStringLiteral("[%1] (no answer given: the safe answer)\n").arg(ButtonName(fallback)));
  return fallback;
}

TModalResult TTerminalPrompter::Ask(TMsgDlgButtons buttons, TMsgDlgBtn fallback) {
  const QStringList names = Buttons(buttons);
  // Nobody sees a question once the display has gone: the safe answer.
  if (runseq::DisplayGone()) return fallback;
  for (;;) {
    Out(QStringLiteral("Answer %1 (Enter: %2): ").arg(names.join(QLatin1Char('/')), ButtonName(fallback)));
    QByteArray line;
    bool stopped = false, eof = false;
    // Reading single bytes stops exactly at the line end; anything after it stays queued for
    // TypedAhead to notice.
    while (!line.endsWith('\n')) {
      pollfd fds[2] = {{nInputFd, POLLIN, 0}, {nStopFd, POLLIN, 0}};
      const int r = ::poll(fds, nStopFd >= 0 ? 2 : 1, -1);
      // A signal interrupts poll; the next round then finds the byte its handler wrote to the stop
      // pipe.
      if (r < 0) continue;
      // Checked before the input, so a stop request wins over a line that arrives at the same
      // time.
      if (nStopFd >= 0 && (fds[1].revents & POLLIN)) {
        stopped = true;  // the pipe stays readable: the run's own handler takes the request
        break;
      }
      char c;
      const ssize_t n = ::read(nInputFd, &c, 1);
      // A last line cut off before its line end is dropped, not taken as an answer.
      if (n <= 0) {
        eof = true;
        break;
      }
      line.append(c);
    }
    if (stopped || eof) {
      Out(QStringLiteral("\n[%1] (%2)\n").arg(ButtonName(fallback), stopped ? QStringLiteral("stop requested")
                                                                            : QStringLiteral("no more input")));
      if (eof) bInteractive = false;
      return fallback;
    }
    const QString word = QString::fromLocal8Bit(line).trimmed();
    if (word.isEmpty()) return fallback;
    // Any beginning of a name will do, in either case: "c" means Cancel. When several fit, the
    // first in flag order is taken; when none does, the question is put again.
    for (const QString& n : names)
      if (n.startsWith(word, Qt::CaseInsensitive)) return ButtonOf(n);
  }
}

QString TTerminalPrompter::FileDialog(const TFileDialogRequest& request) {
  Out(QStringLiteral("--- %1 ---\n(no file chosen)\n").arg(request.sTitle));
  return QString();
}

// Declined like a cancelled box, with `value` left as the caller set it.
bool TTerminalPrompter::InputQuery(const QString& caption, const QString& prompt, QString& value) {
  Out(QStringLiteral("--- %1 ---\n%2\n[Cancel]\n").arg(caption, prompt));
  return false;
}

}  // namespace runseq
