#pragma once
// Integers in the controller's replies.
//
// The controller writes an integer as decimal digits and nothing else: no blank before or after
// it, no plus sign, no "$" or "0x" prefix. A minus sign comes only before a value that can be
// negative (a system parameter, a stage position of a reflection scan); callers say where.
// Anything else is a damaged line and never a value: a flipped bit turns "4170" into "$170",
// which a general conversion would read as hexadecimal 368.
//
// Files and values the user types keep their own rules (`TryStrToInt` of platform/numfmt).
#include <QByteArray>
#include <QString>

enum class TReplySign {
  Unsigned,  // digits only
  Signed,    // digits, with one minus sign before them allowed
};

// True when [b, e) is a decimal integer of the controller that fits into an int; `value` is
// then set (and left untouched otherwise).
bool ReplyToInt(const char* b, const char* e, int& value, TReplySign sign = TReplySign::Unsigned);
bool ReplyToInt(const QByteArray& text, int& value, TReplySign sign = TReplySign::Unsigned);
// Text that came from the line as Latin-1 / Windows-1252 (a character beyond that is no digit).
bool ReplyToInt(const QString& text, int& value, TReplySign sign = TReplySign::Unsigned);

// True when `text` has the form of an integer of the controller, however large.
bool ReplyHasIntegerForm(const QByteArray& text, TReplySign sign = TReplySign::Unsigned);

// The count of a data line as the link stores it (the line after its four-character index,
// without its line end): one blank, then the integer.
bool DataEntryToInt(const QString& entry, int& value, TReplySign sign = TReplySign::Unsigned);
