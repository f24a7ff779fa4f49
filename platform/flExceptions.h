#pragma once
// Exception classes shared by every program. Messages are the user-visible texts.
#include "platform/flLanguageData.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <type_traits>
#include <utility>

class Exception : public std::exception {
public:
    explicit Exception(const QString& message = QString()) : FMessage(message), FUtf8(message.toUtf8()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// Runs body; the message of a failure it raises goes to error and failed is the result. For calls
// whose callers read a last-error text instead of catching.
template <typename F, typename R = std::invoke_result_t<F&>>
R CatchInto(QString& error, F&& body, R failed = R())
{
    try {
        return body();
    } catch (const Exception& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    return failed;
}

#define FL_DECLARE_EXCEPTION(Name, Base)                                             \
    class Name : public Base {                                                       \
    public:                                                                          \
        explicit Name(const QString& message = QString()) : Base(message) {}        \
    };

// The default message is the text of the class name in the section "Exceptions" of the
// language data, in the language active when it is raised.
#define FL_DECLARE_EXCEPTION_TEXT(Name, Base)                                        \
    class Name : public Base {                                                       \
    public:                                                                          \
        Name() : Base(LangText("Exceptions", #Name)) {}                             \
        explicit Name(const QString& message) : Base(message) {}                    \
    };

// The silent abort: handlers let it pass without a message.
FL_DECLARE_EXCEPTION_TEXT(EAbort, Exception) // "Operation aborted"

// Database errors.
FL_DECLARE_EXCEPTION(EFLException, Exception)
FL_DECLARE_EXCEPTION_TEXT(EInvalidFileFormat, EFLException) // "Invalid file format."
FL_DECLARE_EXCEPTION_TEXT(EInvalidPassword, EFLException) // "Invalid password."

FL_DECLARE_EXCEPTION(EPolicyException, Exception)
FL_DECLARE_EXCEPTION(ESealException, Exception)
FL_DECLARE_EXCEPTION(ECipherException, Exception)
// An argument a routine cannot work with (a bad OTP setting, a file name that leaves its folder).
FL_DECLARE_EXCEPTION(EArgumentException, Exception)

// Request errors; the add-on bridge maps them to HTTP-like reply codes.
FL_DECLARE_EXCEPTION(EFLRequestException, Exception)
FL_DECLARE_EXCEPTION(EFLBadRequest, EFLRequestException)
FL_DECLARE_EXCEPTION(EFLNotAuthorized, EFLRequestException)
FL_DECLARE_EXCEPTION(EFLForbidden, EFLRequestException)
FL_DECLARE_EXCEPTION(EFLNotFound, EFLRequestException)
FL_DECLARE_EXCEPTION(EFLNotAllowed, EFLRequestException)
FL_DECLARE_EXCEPTION(EFLNotAcceptable, EFLRequestException)
FL_DECLARE_EXCEPTION(EFLRequestTimeout, EFLRequestException)
FL_DECLARE_EXCEPTION(EFLInternal, EFLRequestException)
FL_DECLARE_EXCEPTION(EFLNotImplemented, EFLRequestException)

// Reply code of a request error; any other exception gives 500.
int RequestErrorCode(const std::exception& e);

// WebAuthn-style errors; the class name without the "EFL" prefix reaches web pages.
FL_DECLARE_EXCEPTION(EFLWebAuthnError, Exception)
FL_DECLARE_EXCEPTION(EFLNotAllowedError, EFLWebAuthnError)
FL_DECLARE_EXCEPTION(EFLNotSupportedError, EFLWebAuthnError)
FL_DECLARE_EXCEPTION(EFLAbortError, EFLWebAuthnError)
FL_DECLARE_EXCEPTION(EFLOperationError, EFLWebAuthnError)
FL_DECLARE_EXCEPTION(EFLDataError, EFLWebAuthnError)

// Name a web page sees for a WebAuthn-style error ("NotAllowedError", …); empty for others.
QString WebAuthnErrorName(const std::exception& e);
