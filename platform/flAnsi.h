#pragma once
// The "ANSI code page" of the file formats. Qt 6 has no Windows-1252 codec, so the table is ours.
// The code page is a setting (default 1252); characters it cannot hold become "?" as Windows does.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace fl {

constexpr int kDefaultAnsiCodePage = 1252;

// Code pages we can convert: 1252 (Windows Western), 28591 (ISO-8859-1), 65001 (UTF-8).
bool IsAnsiCodePageSupported(int codePage);
int AnsiCodePage();
// Changes the process-wide code page; an unsupported one is refused (false) and the old one kept.
bool SetAnsiCodePage(int codePage);

QByteArray ToAnsi(QStringView text);
QString FromAnsi(QByteArrayView bytes);
QByteArray ToAnsi(QStringView text, int codePage);
QString FromAnsi(QByteArrayView bytes, int codePage);

} // namespace fl
