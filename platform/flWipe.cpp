/*
 * Zeroes memory that held secrets before it is given up: the clear functions wipe first and only
 * then drop the allocation, and SecureBuffer does both in reset, which its constructor and
 * destructor share.
 */
#include "platform/flWipe.h"

#include <openssl/crypto.h>
#include <cstdlib>
#include <new>

namespace fl {

void SecureZero(void* data, std::size_t size)
{
    if (data && size) OPENSSL_cleanse(data, size);
}

void SecureWipe(QByteArray& data)
{
    if (data.isNull()) return;
    // data() detaches first; capacity then counts from data() to the end of our allocation.
    char* p = data.data();
    SecureZero(p, static_cast<std::size_t>(data.capacity()));
}

void SecureWipe(QString& text)
{
    if (text.isNull()) return;
    QChar* p = text.data();
    SecureZero(p, static_cast<std::size_t>(text.capacity()) * sizeof(QChar));
}

void SecureClear(QByteArray& data)
{
    SecureWipe(data);
    data = QByteArray();
}

void SecureClear(QString& text)
{
    SecureWipe(text);
    text = QString();
}

SecureBuffer::SecureBuffer(std::size_t size)
{
    reset(size);
}

SecureBuffer::~SecureBuffer()
{
    reset(0);
}

void SecureBuffer::reset(std::size_t size)
{
    if (FData) {
        SecureZero(FData, FSize);
        std::free(FData);
        // Emptied before the new allocation: if calloc fails below and reset throws, the
        // destructor of the still living object finds nothing to free again.
        FData = nullptr;
        FSize = 0;
    }
    if (size) {
        FData = static_cast<unsigned char*>(std::calloc(size, 1));
        if (!FData) throw std::bad_alloc();
        FSize = size;
    }
}

} // namespace fl
