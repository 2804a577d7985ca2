#include "run-sequence/display_out.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace runseq {
namespace {
std::atomic<bool> gDisplayGone{false};
}

void WriteDisplay(const QString& text) {
  if (gDisplayGone) return;
  // Whatever the program's stdio holds goes first, so lines keep their order.
  std::fflush(stdout);
  const QByteArray bytes = text.toLocal8Bit();
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      gDisplayGone = true;
      return;
    }
    p += n;
    left -= n;
  }
}

bool DisplayGone() { return gDisplayGone; }

}  // namespace runseq
