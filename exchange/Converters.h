#pragma once
// Entry points that turn other managers' exports into the XML exchange document. None of them
// raises: a conversion that fails leaves the output without anything written.
#include "exchange/Reader.CSV.Common.h"
#include "exchange/Reader.XML.h"

#include <QIODevice>
#include <QString>

void ConvertFromCSV(const QString& InputFile, QIODevice* Output, const QString& ImportSource,
                    const TCSVConverterExtendedSubProc& ProcessLine, bool HasHeader, const QString& LineBreak,
                    bool StrictDelimiter);
void ConvertFromCSV(const QString& InputFile, QIODevice* Output, const QString& ImportSource,
                    const TCSVConverterSubProc& ProcessLine, bool HasHeader, const QString& LineBreak,
                    bool StrictDelimiter);

void ConvertFromXML(const IXMLReaderPtr& Reader, const QString& FileName, QIODevice* Output);

void ConvertFromAnyPassword(const QString& FileName, QIODevice* Output);
void ConvertFromDashLane(const QString& FileName, QIODevice* Output);
void ConvertFromKeeper(const QString& FileName, QIODevice* Output);
void ConvertFromMSecure(const QString& FileName, QIODevice* Output);
void ConvertFromRoboForm(const QString& FileName, QIODevice* Output);
void ConvertFromSplashID(const QString& FileName, QIODevice* Output);
void ConvertFromPasswordAgent(const QString& FileName, QIODevice* Output);
void ConvertFromPasswordSafe(const QString& FileName, QIODevice* Output);
void ConvertFromStickyPassword(const QString& FileName, QIODevice* Output);

// The common shape of the entry points, for callers that treat every converter alike.
using TConvertProc = void (*)(const QString& FileName, QIODevice* Output);
