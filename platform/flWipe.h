#pragma once
// Overwriting secrets before their memory is released. Every routine detaches an implicitly
// shared Qt container first, so that only our own copy is overwritten and never a buffer that
// another holder still reads.
#include <QByteArray>
#include <QString>
#include <cstddef>

namespace fl {

// OPENSSL_cleanse: zeroes memory in a way the compiler cannot drop.
void SecureZero(void* data, std::size_t size);

// Zeroes the whole allocation of the array (size and spare capacity); the size stays.
void SecureWipe(QByteArray& data);
// Zeroes the whole allocation of the string; the length stays.
void SecureWipe(QString& text);

// Wipe, then make empty and release the allocation.
void SecureClear(QByteArray& data);
void SecureClear(QString& text);

// Clears the referenced buffer when the scope ends, also on an exception.
template <class T>
class ScopedWipe {
public:
    explicit ScopedWipe(T& target) : FTarget(target) {}
    ~ScopedWipe() { SecureClear(FTarget); }
    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;

private:
    T& FTarget;
};

// A byte buffer that wipes itself when it goes away. For scratch space that holds plain data.
class SecureBuffer {
public:
    explicit SecureBuffer(std::size_t size = 0);
    ~SecureBuffer();
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;

    unsigned char* data() { return FData; }
    const unsigned char* data() const { return FData; }
    std::size_t size() const { return FSize; }
    // Wipes the old content, then holds size zero-filled bytes.
    void reset(std::size_t size);

private:
    unsigned char* FData = nullptr;
    std::size_t FSize = 0;
};

} // namespace fl
