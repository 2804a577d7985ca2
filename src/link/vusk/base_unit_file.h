#pragma once
// "Base Unit data" files (".dat"): the parameter block of the head driver board's EEPROM.
// Bytes 0..1 hold the block length N, high byte first; bytes 2..N+1 the EEPROM bytes of
// addresses 0..N-1. N is 1..65535, so a valid file has exactly N + 2 bytes.
#include <QByteArray>
#include <QString>

namespace BaseUnitFile {

constexpr int nMaxBlock = 65535;

// The file image of a block of 1..65535 bytes (an empty image for any other length).
QByteArray Encode(const QByteArray& block);

// The block of a file image. False, with `why` saying what is wrong, when the image is shorter
// than its length field, longer than it, or announces no bytes; `block` is then empty.
bool Decode(const QByteArray& image, QByteArray& block, QString& why);

}  // namespace BaseUnitFile
