#pragma once
// Small helpers the tab widgets share.
#include <QSizePolicy>
#include <QWidget>

// A control that comes and goes (a blinking label, a note, a progress bar) keeps its room while
// hidden, so that the controls around it do not move.
inline void KeepRoomWhenHidden(QWidget* w) {
  QSizePolicy p = w->sizePolicy();
  p.setRetainSizeWhenHidden(true);
  w->setSizePolicy(p);
}
