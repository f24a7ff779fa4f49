/*
 * Runs the password generator on a working copy, passes the result back only on success and wipes
 * the copy either way.
 */
#include "filetools/flGeneratorLink.h"

#include "platform/flWipe.h"
#include "tools/flRandomPass.h"

namespace fl {

bool RunFileToolsGenerator(QWidget*, const QString& password, QString& result)
{
    QString value = password;
    if (!ExecuteFileToolsRandPass(value)) {
        SecureClear(value);
        return false;
    }
    result = value;
    SecureClear(value);
    return true;
}

} // namespace fl
