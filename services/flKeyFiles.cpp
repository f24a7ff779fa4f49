/*
 * Turns a 256-bit key into a text of 64 hexadecimal digits on disk and back. The two OrThrow
 * functions do the file work and report failure by exception. ReadKeyFile and WriteKeyFile wrap
 * them, turning an exception into a warning box and a false result. Buffers that held key digits
 * or key bytes are wiped when an operation ends or fails.
 */
#include "services/flKeyFiles.h"
#include "services/_langman.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flFormat.h"
#include "platform/flSysError.h"
#include "platform/flWinErrors.h"
#include "platform/flWipe.h"
#include "services/flUtilitiesForms.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/file.h>

namespace {

const QString DataInvalid = fl::WinErrorText(fl::WinErrorInvalidData);

int HexValue(char c)
{
    // Upper and lower case are both accepted, although WriteKeyFileOrThrow writes upper case. The
    // -1 marks a character that is no hexadecimal digit.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void ShowKeyFileError(const QString& textId, const QString& fileName, const QString& error)
{
    MessageDlg(QApplication::activeWindow(), QApplication::applicationDisplayName(),
               fl::Format(DataModuleText(textId), {fileName}) + QStringLiteral("\r\n") +
                   fl::Format(DataModuleText(QStringLiteral("txtError")), {error}),
               TDialogIcon::Warning);
}

} // namespace

void ReadKeyFileOrThrow(const QString& fileName, TKey256& key)
{
    QFile file(fileName);
    if (!QFileInfo::exists(fileName))
        throw EOSError(ENOENT, fl::SysErrorMessage(ENOENT));
    if (!file.open(QIODevice::ReadOnly))
        throw EOSError(EACCES, file.errorString());
    // Others may read the file meanwhile, but not change it.
    flock(file.handle(), LOCK_SH);
    if (file.size() != 64)
        throw EOSError(EINVAL, DataInvalid);
    // Asks for one byte more than a key file may have, so a file that grew after the size check
    // gives 65 bytes and is refused below.
    QByteArray text = file.read(65);
    fl::ScopedWipe<QByteArray> wipe(text);
    if (text.size() != 64)
        throw EOSError(EINVAL, DataInvalid);
    for (int i = 0; i < 32; ++i) {
        const int hi = HexValue(text[2 * i]);
        const int lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            // The pairs before the bad one are already in the caller's key, so the whole key is
            // cleared before the exception leaves.
            fl::SecureZero(key.data(), key.size());
            throw EOSError(EINVAL, DataInvalid);
        }
        // The first digit of a pair is the high half: "A3" gives 10 * 16 + 3 = 163.
        key[static_cast<size_t>(i)] = static_cast<uint8_t>(hi * 16 + lo);
    }
}

void WriteKeyFileOrThrow(const TKey256& key, const QString& fileName)
{
    static const char Digits[] = "0123456789ABCDEF";
    QByteArray text(64, '\0');
    fl::ScopedWipe<QByteArray> wipe(text);
    for (size_t i = 0; i < key.size(); ++i) {
        text[int(2 * i)] = Digits[key[i] >> 4];
        text[int(2 * i + 1)] = Digits[key[i] & 15];
    }
    fl::AtomicWriteFile(fileName, text, true);
}

bool ReadKeyFile(const QString& fileName, std::unique_ptr<TKey256>& key)
{
    auto buffer = std::make_unique<TKey256>();
    buffer->fill(0);
    try {
        ReadKeyFileOrThrow(fileName, *buffer);
        // The caller's pointer takes the buffer only after a complete read; on failure it ends up
        // null, even if it held a key before.
        key = std::move(buffer);
        return true;
    } catch (const Exception& e) {
        fl::SecureZero(buffer->data(), buffer->size());
        key.reset();
        ShowKeyFileError(QStringLiteral("txtErrorOpeningFile"), fileName, e.Message());
        return false;
    }
}

bool WriteKeyFile(const TKey256& key, const QString& fileName)
{
    try {
        WriteKeyFileOrThrow(key, fileName);
        return true;
    } catch (const Exception& e) {
        ShowKeyFileError(QStringLiteral("txtErrorSavingFile"), fileName, e.Message());
        return false;
    }
}
