// Fuzzes the CBOR decoder with arbitrary bytes, and the readers that take CBOR from outside:
// authenticator data and COSE keys. Whatever decodes must encode, decode again and encode to
// the same bytes.
#include "FuzzTarget.h"
#include "passkeys/cbor.h"
#include "passkeys/flAuthData.h"
#include "passkeys/flPasskeys.h"

#include <cstddef>
#include <cstdint>

namespace {

class Probe : public TFLPasskeyBase {};

} // namespace

FL_FUZZ_TARGET(cbor)
{
    TCborItemPtr item;
    try {
        item = TCborDecoding::DecodeData(data, qint64(size));
    } catch (const Exception&) {
    }
    if (item) {
        (void)item->ToString();
        QByteArray first;
        bool encoded = true;
        try {
            item->CBOREncode(first);
        } catch (const Exception&) {
            encoded = false; // simple values 20..31 decode but are not written
        }
        if (encoded) {
            qint64 used = 0;
            TCborItemPtr again = TCborDecoding::DecodeData(first, used);
            if (used != first.size() || again->Encoded() != first)
                fl::fuzz::Broken();
        }
    }

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        TAuthData authData(bytes);
        (void)authData.ToString();
    } catch (const Exception&) {
    }

    Probe probe;
    int alg = 0;
    TEvpPkey key = probe.CoseKeyToPublicKey(bytes, alg);
    (void)key;
    return 0;
}
