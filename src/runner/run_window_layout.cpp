/*
 * Splits the work area into columns side by side, the curve window taking the width that the
 * requested windows leave; a rectangle not assigned stays empty.
 */
#include "runner/run_window_layout.h"

#include <cmath>

TRunWindowLayout RunWindowLayout(const QRect& work, bool S, bool P, bool X) {
  const int W = work.width(), H = work.height(), L = work.left(), T = work.top();
  const int full = int(std::lrint(0.75 * H));  // halves to even, like every rounding here
  const int half = full / 2;
  TRunWindowLayout r;
  int cw = W;
  // For a width of 1920, side windows with another window give 960, 640 and 320; side windows
  // alone give 1280 and 640.
  if (S) cw = W / 2;
  else if (P || X) cw = 5 * W / 6;
  if (S && !P && !X) cw = 2 * W / 3;
  r.Curve = QRect(L, T, cw, full);
  if (S) {
    if (!P && !X) r.Side = QRect(L + cw, T, W - cw, full);
    else r.Side = QRect(L + cw, T, W / 3, full);
  }
  if (P && !S && !X) r.PhotonTimer = QRect(L + cw, 0, W - cw, full);
  if (X && !S && !P) r.XRF = QRect(L + cw, 0, W - cw, full);
  if (S && P && !X) r.PhotonTimer = QRect(L + 5 * W / 6, T, W / 6, full);
  if (S && X && !P) r.XRF = QRect(L + 5 * W / 6, T, W / 6, full);
  if (P && X && !S) {
    r.PhotonTimer = QRect(L + cw, T, W / 6, half);
    r.XRF = QRect(L + cw, T + half, W / 6, half);
  }
  if (S && P && X) {
    r.PhotonTimer = QRect(L + 5 * W / 6, T, W / 6, half);
    r.XRF = QRect(L + 5 * W / 6, T + half, W / 6, half);
  }
  return r;
}
