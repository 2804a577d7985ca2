#pragma once
// Runs the body of an event handler of the single-grain windows so that no exception leaves it:
// one that comes is logged and shown as an error box.
#include <exception>

#include "link/log.h"
#include "platform/prompts.h"

template <class F>
void SGGuard(F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    LogError(QStringLiteral("SingleGrain.Handler"), QString::fromUtf8(e.what()));
    ShowError(QString::fromUtf8(e.what()));
  } catch (...) {
    LogError(QStringLiteral("SingleGrain.Handler"), QStringLiteral("unknown exception"));
  }
}
