/*
 * Gives the member names of two enumerations as lists that are built on first use and then shared,
 * each name standing at the index of its ordinal.
 */
#include "model/flCommonTypes.h"

// flDropbox has ordinal 4 and is names[4]; both orders must stay the same.
const QStringList& FileLocationNames()
{
    static const QStringList names = {
        QStringLiteral("flLocal"),     QStringLiteral("flUSB"),         QStringLiteral("flInternet"),
        QStringLiteral("flFRDServer"), QStringLiteral("flDropbox"),     QStringLiteral("flGoogleDrive"),
        QStringLiteral("flOneDrive"),  QStringLiteral("flBoxNet"),      QStringLiteral("flHiDrive"),
    };
    return names;
}

const QStringList& ServerTypeNames()
{
    static const QStringList names = {
        QStringLiteral("stFTP"),  QStringLiteral("stHTTP"),  QStringLiteral("stSFTP"),   QStringLiteral("stHTTPS"),
        QStringLiteral("stFTPS"), QStringLiteral("stFTPES"), QStringLiteral("stWebDAV"), QStringLiteral("stWebDAVs"),
    };
    return names;
}
