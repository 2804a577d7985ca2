#pragma once
// What a single-grain tool window says when it refuses to start while another single-grain
// operation holds the controller link.
#include <QString>

inline QString SGBusyText() {
  return QStringLiteral(
      "The controller is busy with another single-grain operation: try again when it has finished");
}
