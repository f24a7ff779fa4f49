/*
 * Translates exceptions into the values sent to outside clients: numeric reply codes and WebAuthn
 * error names. Both functions test the dynamic type, so a class derived from a listed one gets the
 * same answer.
 */
#include "platform/flExceptions.h"

int RequestErrorCode(const std::exception& e)
{
    if (dynamic_cast<const EFLBadRequest*>(&e)) return 400;
    if (dynamic_cast<const EFLNotAuthorized*>(&e)) return 401;
    if (dynamic_cast<const EFLForbidden*>(&e)) return 403;
    if (dynamic_cast<const EFLNotFound*>(&e)) return 404;
    if (dynamic_cast<const EFLNotAllowed*>(&e)) return 405;
    if (dynamic_cast<const EFLNotAcceptable*>(&e)) return 406;
    if (dynamic_cast<const EFLRequestTimeout*>(&e)) return 408;
    if (dynamic_cast<const EFLNotImplemented*>(&e)) return 501;
    // EFLInternal and a plain EFLRequestException end here too, like any foreign exception.
    return 500;
}

QString WebAuthnErrorName(const std::exception& e)
{
    if (dynamic_cast<const EFLNotAllowedError*>(&e)) return QStringLiteral("NotAllowedError");
    if (dynamic_cast<const EFLNotSupportedError*>(&e)) return QStringLiteral("NotSupportedError");
    if (dynamic_cast<const EFLAbortError*>(&e)) return QStringLiteral("AbortError");
    if (dynamic_cast<const EFLOperationError*>(&e)) return QStringLiteral("OperationError");
    if (dynamic_cast<const EFLDataError*>(&e)) return QStringLiteral("DataError");
    // A plain EFLWebAuthnError has no name either.
    return QString();
}
