/*
 * Holds the current values of three process-wide keys, each starting from its constant default.
 * Readers get references to the current values, so a replacement or reset shows through references
 * taken earlier. Two keys are replaced from hex text, which is decoded and checked before the key
 * changes; the container key material is replaced directly from bytes. Nothing here locks, so keys
 * must not change while another thread reads them.
 */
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

const TKey256 kDefaultSettingsContainerKeyMaterial = {0x57, 0x65, 0xbd, 0xec, 0xce, 0x6d, 0x5a, 0xf5,
                                                      0xd6, 0x0d, 0x4b, 0xa5, 0x89, 0x94, 0xd1, 0x50,
                                                      0x34, 0x2d, 0xb5, 0x7c, 0x9a, 0xc4, 0x0c, 0x40,
                                                      0x5c, 0x03, 0x04, 0x67, 0x62, 0x40, 0xf7, 0xe5};

namespace {
TKey256 g_containerKeyMaterial = kDefaultSettingsContainerKeyMaterial;
TKey128 g_settingStringKey = kDefaultSettingStringKey;
TKey256 g_emptyPasswordKey = kDefaultEmptyPasswordKey;

// The array type fixes the length: a 16-byte key needs exactly 32 characters once surrounding
// white space is trimmed. The output is written only after all checks pass.
template <std::size_t N>
bool FromHex(const QString& hex, std::array<uint8_t, N>& out)
{
    const QString t = hex.trimmed();
    if (t.size() != static_cast<qsizetype>(2 * N)) return false;
    // QByteArray::fromHex skips characters that are not hex instead of failing, so a letter such
    // as g has to be refused here.
    for (QChar c : t)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))) return false;
    QByteArray bytes = QByteArray::fromHex(t.toLatin1());
    if (bytes.size() != static_cast<qsizetype>(N)) return false;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    // The decoded bytes are key material; OPENSSL_cleanse is used because a plain memset before
    // destruction may be optimized away.
    OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return true;
}

// The key from its hex text; a text that is not one leaves the key as it was.
template <std::size_t N>
bool SetFromHex(std::array<uint8_t, N>& key, const QString& hex)
{
    // Decoding into a local array keeps a rejected text from touching the key in use.
    std::array<uint8_t, N> k{};
    if (!FromHex(hex, k)) return false;
    key = k;
    OPENSSL_cleanse(k.data(), k.size());
    return true;
}
} // namespace

const TKey128& BuiltinSettingStringKey() { return g_settingStringKey; }
const TKey256& BuiltinEmptyPasswordKey() { return g_emptyPasswordKey; }

const TKey256& BuiltinSettingsContainerKeyMaterial() { return g_containerKeyMaterial; }
// Takes effect at once and checks nothing: any 32 bytes are accepted.
void SetBuiltinSettingsContainerKeyMaterial(const TKey256& key) { g_containerKeyMaterial = key; }

void ResetBuiltinKeys()
{
    // Assigns in place, so references handed out before stay valid and now show the defaults.
    g_containerKeyMaterial = kDefaultSettingsContainerKeyMaterial;
    g_settingStringKey = kDefaultSettingStringKey;
    g_emptyPasswordKey = kDefaultEmptyPasswordKey;
}

bool SetBuiltinSettingStringKeyHex(const QString& hex)
{
    return SetFromHex(g_settingStringKey, hex);
}

bool SetBuiltinEmptyPasswordKeyHex(const QString& hex)
{
    return SetFromHex(g_emptyPasswordKey, hex);
}

} // namespace fl
