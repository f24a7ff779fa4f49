#pragma once
// The key a client derives from a password for a database, under the database's own key
// settings (its method, its fingerprint as the salt, its iterations).
#include "model/flCurFile.h"
#include "model/flPassFile.h"

inline TKey256 PasswordKeyOf(const TPassFile& db, const QString& password)
{
    TCurFile settings;
    settings.KDFType = db.KDFType;
    settings.KDFSalt = db.FingerPrint;
    settings.KDFIterations = db.KDFIterations;
    return settings.KeyFromPassword(password, nullptr);
}
