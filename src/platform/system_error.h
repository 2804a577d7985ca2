#pragma once
// The system's text for an errno value in English, whatever the user's language: the C locale's
// messages (strerror alone follows LC_MESSAGES, which put "Keine Berechtigung" inside an English
// sentence). Every reason the program shows or writes beside its own English text comes from here.
#include <QString>

QString SystemErrorText(int error);
