#pragma once
// TAN lists as files: CSV and plain lists in the ANSI code page, XML in UTF-8, every line ending
// in CR LF. Also the regional texts a TAN is shown and typed with.
#include "model/flFields.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <functional>

// The filters of the TAN file dialogs, numbered from 1 as the dialogs count them.
enum TTanFileFilter : int { tffCSV = 1, tffTXT = 2, tffXML = 3, tffAll = 4 };
// The file types of TAN lists in the active language (CSV, text, XML, all).
QString TanFileFilter();

// The file's bytes for the TANs in the given order.
QByteArray ExportTANs(const QList<const TTANItem*>& tans, int filter, const QLocale& locale = QLocale());

// Adds the TANs of a file to the list; onAdded sees each new TAN at once. Raises Exception
// "List too long" (more than 1000 lines) before anything is added, and for a plain list "Line
// too long" (a trimmed line over 100 characters), keeping what was added before. An XML file
// that is not well-formed raises an Exception naming the place.
void ImportTANs(const QByteArray& data, int filter, TTANItems& list, const std::function<void(TTANItem*)>& onAdded,
                const QLocale& locale = QLocale());

// Date and time as the locale writes them (short date, long time), the time left out at exactly
// midnight.
QString TanDateTimeText(TDateTime value, const QLocale& locale = QLocale());
// The amount in its shortest form with the locale's decimal separator ("0" for zero).
QString TanAmountText(int64_t amount, const QLocale& locale = QLocale());
// The amount as currency with two decimals and the locale's symbol.
QString TanCurrencyText(int64_t amount, const QLocale& locale = QLocale());
// A typed amount (the locale's decimal separator, no grouping) in 1/10000 units.
bool TryParseTanAmount(const QString& text, int64_t& amount, const QLocale& locale = QLocale());
// A typed date and time in the locale's format.
bool TryParseTanDateTime(const QString& text, TDateTime& value, const QLocale& locale = QLocale());
