#include "model/flBuiltinKeys.h"

#include <QByteArray>
#include <openssl/crypto.h>

namespace fl {

const TKey128 kDefaultSettingStringKey = {0x9b, 0x01, 0x8b, 0xa2, 0x97, 0xfe, 0x9d, 0x0a,
                                          0x87, 0xcf, 0x4d, 0x96, 0xa6, 0x15, 0x12, 0x9b};

const TKey256 kDefaultEmptyPasswordKey = {0x52, 0xcd, 0x7b, 0x39, 0x13, 0x40, 0x85, 0xaa,
                                          0xec, 0xc1, 0xc3, 0xa8, 0xa8, 0xeb, 0x8b, 0xcb,
                                          0x3e, 0x57, 0x44, 0xc9, 0x36, 0xc4, 0x07, 0x4f,
                                          0xd1, 0xcf, 0xc1, 0xa7, 0x3d, 0x92, 0x1d, 0x91};

namespace {
TKey128 g_settingStringKey = kDefaultSettingStringKey;
TKey256 g_emptyPasswordKey = kDefaultEmptyPasswordKey;

template <std::size_t N>
bool FromHex(const QString& hex, std::array<uint8_t, N>& out)
{
    const QString t = hex.trimmed();
    if (t.size() != static_cast<qsizetype>(2 * N)) return false;
    for (QChar c : t)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))) return false;
    QByteArray bytes = QByteArray::fromHex(t.toLatin1());
    if (bytes.size() != static_cast<qsizetype>(N)) return false;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return true;
}
} // namespace

const TKey128& BuiltinSettingStringKey() { return g_settingStringKey; }
void SetBuiltinSettingStringKey(const TKey128& key) { g_settingStringKey = key; }
const TKey256& BuiltinEmptyPasswordKey() { return g_emptyPasswordKey; }
void SetBuiltinEmptyPasswordKey(const TKey256& key) { g_emptyPasswordKey = key; }

void ResetBuiltinKeys()
{
    g_settingStringKey = kDefaultSettingStringKey;
    g_emptyPasswordKey = kDefaultEmptyPasswordKey;
}

bool SetBuiltinSettingStringKeyHex(const QString& hex)
{
    TKey128 k{};
    if (!FromHex(hex, k)) return false;
    g_settingStringKey = k;
    OPENSSL_cleanse(k.data(), k.size());
    return true;
}

bool SetBuiltinEmptyPasswordKeyHex(const QString& hex)
{
    TKey256 k{};
    if (!FromHex(hex, k)) return false;
    g_emptyPasswordKey = k;
    OPENSSL_cleanse(k.data(), k.size());
    return true;
}

} // namespace fl
