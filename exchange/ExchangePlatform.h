#pragma once
// The few platform services the converters need: code-page decoding, date serials and wiping.
// Kept behind these calls so that the converters use one implementation of each.
#include <QByteArray>
#include <QString>

namespace exch {

// Bytes in the ANSI code page (Windows-1252) as text.
QString DecodeAnsi(const QByteArray& bytes);

// Date serials: days since 30 December 1899 00:00, the fraction being the time of day.
bool TryEncodeDate(int year, int month, int day, double& serial);
bool TryEncodeTime(int hour, int minute, int second, int msec, double& serial);
// Year, month, day, hour, minute, second and millisecond of a serial.
void DecodeDateTime(double serial, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec);
double Now();

// Overwrites a secret's characters or bytes before it is released, then empties it.
void Wipe(QString& text);
void Wipe(QByteArray& bytes);

} // namespace exch
