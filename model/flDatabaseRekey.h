#pragma once
// Writing an open database under a new key (a change of its authentication) so that its file is
// at every moment either wholly the old database or wholly the new one: the new file is complete
// and read back with the new key before it replaces the old one.
#include "model/flCurFile.h"

#include <QString>
#include <QStringList>
#include <functional>

class TPassFile;

// Key derivation, cipher mode and iteration count that a change of authentication switches to.
constexpr TKDFType kRekeyKDFType = kdfPBKDF2;
constexpr TEncryptionType kRekeyEncType = etAES_CBC;
constexpr int32_t kRekeyIterations = 16384;

// "<folder>/<name>.tmpdb" beside the database: the container being re-keyed. It carries the
// database's whole name, so that "x.frle" and a "x.frld" beside it never share one.
QString RekeyTempFileName(const QString& ALocalFileName);

// Removes what a change of authentication left beside a database that was then saved whole: its
// own ".tmpdb", and for a zip container (the only kind that writes one) "<base>.tmpdb", the name
// earlier builds gave it.
void RemoveRekeyTempFiles(const QString& ALocalFileName, TFileType AFileType);

// AOld describes the file as it is keyed on disk; ANew the same file with the new key and values,
// which the database's header fields must already carry (its fingerprint is the key's salt).
// Steps: a stale temporary file is removed; the new file is written there (a zip container:
// the documents re-keyed from the old container, the journal as it is, the database member under
// the new key; otherwise the database alone); it is read back with the new key (header values,
// the whole database, every document equal to the old one); only then it replaces the file
// durably. Raises on any failure; the file is then untouched and the temporary file removed. A
// legacy file, whose header cannot name PBKDF2, becomes ".frld" beside it (ANew follows).
void CommitDatabaseKey(const TCurFile& AOld, TCurFile& ANew, const TPassFile& ADatabase,
                       const QStringList& ADropMembers = {});

// Tests: called with each step's name ("stale-removed", "written", "verified", "replaced").
std::function<void(const char* step)>& RekeyStepProbe();
