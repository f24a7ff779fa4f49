// The passkey's key texts (base64url DER of the private key and of the public key, as stored in
// an entry) on arbitrary bytes: the first byte chooses the bytes as text or as the DER inside a
// well-formed text. A key that was set writes a text that sets the same key again.
#include "FuzzTarget.h"
#include "passkeys/flBase64Url.h"
#include "passkeys/flPasskeys.h"

#include <QByteArray>
#include <QString>

namespace {

class KeyProbe : public TFLPasskeyBase {};

using TGet = QString (TFLPasskeyBase::*)();
using TSet = void (TFLPasskeyBase::*)(const QString&);

void RoundTrip(const QString& text, TGet get, TSet set)
{
    KeyProbe probe;
    QString first;
    try {
        (probe.*set)(text);
        first = (probe.*get)();
    } catch (const Exception&) {
        return;
    }
    KeyProbe again;
    (again.*set)(first);
    fl::fuzz::Check((again.*get)() == first);
}

} // namespace

FL_FUZZ_TARGET(passkeykey)
{
    if (size < 1) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString text = (data[0] & 1) ? fl::Base64UrlEncode(rest) : QString::fromUtf8(rest);
    RoundTrip(text, &TFLPasskeyBase::GetPrivateKeyString, &TFLPasskeyBase::SetPrivateKeyString);
    RoundTrip(text, &TFLPasskeyBase::GetPublicKeyString, &TFLPasskeyBase::SetPublicKeyString);
    return 0;
}
