#pragma once
// Reader of the older upper-case XML layout (".frlx"): a plain XML file whose sections are each
// encrypted on their own. Read only; nothing writes this layout any more.
#include "model/flKeyTypes.h"
#include "platform/flDateTime.h"

#include <QByteArrayView>
#include <QString>

class TInfo2Item;
class TInfo2Items;
class TPassFile;
class TXmlNode;

// Reads the main list into Target and, with a database, the header values, recycle bin,
// templates and string lists into it. Failures raise: EInvalidFileFormat for a file without
// header, passwords or group; EInvalidPassword when the main section does not decrypt to a group.
bool LoadOldXmlPassFile(TPassFile* APassFile, TInfo2Items& ATarget, const QString& AFileName, const TKey256& AKey);
// The same with the LMD key of the password (the empty-password key for an empty one).
bool LoadOldXmlPassFileWithPassword(TPassFile* APassFile, TInfo2Items& ATarget, const QString& AFileName,
                                    const QString& APassword);
// The same from a document in memory (the import keeps converted documents out of files).
bool LoadOldXmlPassStream(TPassFile* APassFile, TInfo2Items& ATarget, QByteArrayView AData, const TKey256& AKey);
bool LoadOldXmlPassStreamWithPassword(TPassFile* APassFile, TInfo2Items& ATarget, QByteArrayView AData,
                                      const QString& APassword);
// Fills one entry from its element (plain values, protected on the way in).
void LoadOldXmlItem(TInfo2Item& AItem, const TXmlNode& ANode);

// "dd.mm.yyyy hh:nn:ss" read at fixed places; a date is the first ten characters alone.
TDateTime ParseDateTimeText(const QString& AText, TDateTime ADefault);
TDateTime ParseDateText(const QString& AText, TDateTime ADefault);
