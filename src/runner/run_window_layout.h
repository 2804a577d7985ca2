#pragma once
// Where the windows of a run go on the screen's work area: the curve window at the top left,
// three quarters of the height, and beside it the side windows (single grain, EMCCD,
// spectrometer: one rectangle for all), the photon-timer window and the XRF window, as the
// attachments the sequence uses ask. A window the run does not show gets an empty rectangle.
#include <QRect>

struct TRunWindowLayout {
  QRect Curve, Side, PhotonTimer, XRF;
};

TRunWindowLayout RunWindowLayout(const QRect& workArea, bool sideWindows, bool photonTimer,
                                 bool xrf);
