#pragma once
// The header fields of a data record by number: a caption for numbers 1 to 74, a check of a
// text, storing a text and reading a field as text. Built on the record layout table
// (model/file_record.h), which gives each numbered field its type and the text it accepts.
//
// Integer text is decimal (blanks around it allowed); real text is a floating-point number in the
// user's locale. A text is valid only when the field can also hold it (a byte field 0..255, a
// 16-bit field its range, a float field a finite single-precision value, a string its length in
// the 8-bit code page), so `SetRecordField` never fails on a text that `ValidRecordField` accepts.
// The record type (field 72) accepts 0..127: bit 7 marks the ROI trailer of a file, so a curve
// with it would end the file when read again. A number that names no field accepts every text,
// stores nothing and reads as empty text.
#include <QString>

#include "model/datafile/file_record.h"

constexpr int kRecordFieldCaptions = 74;
// The caption of field `number` (1..74), empty for any other number.
QString RecordFieldCaption(int number);

bool ValidRecordField(int number, const QString& text);
// Stores the text when `ValidRecordField` accepts it and gives true; otherwise leaves the record
// as it was and gives false.
bool SetRecordField(TFileRecord& rec, int number, const QString& text);
// Integers in decimal (bytes and 16-bit unsigned fields unsigned), floats in the general form of
// the user's locale (up to 15 significant digits), strings as stored.
QString GetRecordField(const TFileRecord& rec, int number);
