#include "platform/flSysError.h"

#include "platform/flLanguageData.h"

#include <QByteArray>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace fl {
namespace {

// The reasons with a text of our own, by the name the language files use.
struct TErrName {
    int Code;
    const char* Name;
};
constexpr TErrName kOwnTexts[] = {
    {EPERM, "EPERM"},   {ENOENT, "ENOENT"},   {EIO, "EIO"},         {EACCES, "EACCES"},
    {EBUSY, "EBUSY"},   {EEXIST, "EEXIST"},   {EXDEV, "EXDEV"},     {ENOTDIR, "ENOTDIR"},
    {EISDIR, "EISDIR"}, {EFBIG, "EFBIG"},     {ENOSPC, "ENOSPC"},   {EROFS, "EROFS"},
    {ENAMETOOLONG, "ENAMETOOLONG"}, {ENOTEMPTY, "ENOTEMPTY"}, {EDQUOT, "EDQUOT"},
};

QString MessageIn(int errorCode, const char* localeName)
{
    const locale_t loc = ::newlocale(LC_MESSAGES_MASK, localeName, locale_t(nullptr));
    if (!loc) return QString();
    const QString text = QString::fromUtf8(::strerror_l(errorCode, loc));
    ::freelocale(loc);
    return text;
}

} // namespace

QString SysErrorText(int errorCode)
{
    const int language = LanguageData().ActiveLanguage();
    // English whatever the environment's locale says.
    const QString english = MessageIn(errorCode, "C");
    if (language == langEnglish) return english.isEmpty() ? SysErrorMessage(errorCode) : english;
    for (const TErrName& e : kOwnTexts)
        if (e.Code == errorCode) {
            const QString own = LanguageData().Lookup(QStringLiteral("flSysError"), QString::fromLatin1(e.Name), language);
            if (!own.isEmpty()) return own;
        }
    static const char* const kLocales[] = {nullptr, nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "nl_NL.UTF-8"};
    if (language > langEnglish && language <= kLanguageCount) {
        // LANGUAGE steers the system's catalogues over the locale: only a matching one is trusted.
        const QByteArray chain = qgetenv("LANGUAGE");
        const QByteArray code = QByteArray(kLocales[language], 2);
        if (chain.isEmpty() || chain.startsWith(code)) {
            const QString local = MessageIn(errorCode, kLocales[language]);
            if (!local.isEmpty() && local != english) return local;
        }
    }
    return english.isEmpty() ? SysErrorMessage(errorCode) : english;
}

QString SysErrorSentence(int errorCode)
{
    QString text = SysErrorText(errorCode).trimmed();
    if (!text.isEmpty() && !QStringLiteral(".!?").contains(text.back())) text += u'.';
    return text;
}

QString SysErrorMessage(int errorCode)
{
    char buffer[256];
    // GNU strerror_r returns the message, which need not be in buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

void RaiseOSError(int errorCode)
{
    if (errorCode == 0) errorCode = errno;
    throw EOSError(errorCode, SysErrorMessage(errorCode));
}

} // namespace fl
