#!/usr/bin/python3
"""Checks WebAuthn responses as an independent relying party (python3-fido2's Fido2Server).

Reads one JSON object on stdin: "rpId", "registration" {"challenge", "uv", "response"} and
optionally "assertion" {"challenge", "uv", "response"} (the response JSON texts as objects).
Prints a JSON object with the attestation format, the flags and the sign counter; exits 1 with
the relying party's complaint on stderr when a response is refused.
"""
import json
import sys

from fido2.attestation import PackedAttestation
from fido2.client import ClientData
from fido2.ctap2 import AttestationObject, AuthenticatorData
from fido2.server import Fido2Server
from fido2.utils import websafe_decode
from fido2.webauthn import PublicKeyCredentialRpEntity, UserVerificationRequirement


def state(step):
    return {"challenge": step["challenge"], "user_verification": UserVerificationRequirement(step.get("uv", "preferred"))}


def main():
    req = json.load(sys.stdin)
    rp_id = req["rpId"]
    server = Fido2Server(PublicKeyCredentialRpEntity(rp_id, "Relying party"),
                         verify_origin=lambda o: o == "https://" + rp_id)
    reg = req["registration"]
    r = reg["response"]["response"]
    client_data = ClientData(websafe_decode(r["clientDataJSON"]))
    att = AttestationObject(websafe_decode(r["attestationObject"]))
    auth_data = server.register_complete(state(reg), client_data, att)
    if att.fmt == "packed":
        PackedAttestation().verify(att.att_statement, att.auth_data, client_data.hash)
    if websafe_decode(r["authenticatorData"]) != att.auth_data:
        raise ValueError("authenticatorData differs from the attestation object's")
    if reg["response"]["id"] != reg["response"]["rawId"] or \
            websafe_decode(reg["response"]["id"]) != auth_data.credential_data.credential_id:
        raise ValueError("credential id differs")
    out = {"fmt": att.fmt, "regFlags": auth_data.flags, "alg": auth_data.credential_data.public_key[3]}
    if "assertion" in req:
        a = req["assertion"]
        ar = a["response"]["response"]
        ad = AuthenticatorData(websafe_decode(ar["authenticatorData"]))
        server.authenticate_complete(state(a), [auth_data.credential_data], websafe_decode(a["response"]["id"]),
                                     ClientData(websafe_decode(ar["clientDataJSON"])), ad,
                                     websafe_decode(ar["signature"]))
        out["counter"] = ad.counter
        out["getFlags"] = ad.flags
    print(json.dumps(out))


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # the refusal is the answer
        print("%s: %s" % (type(e).__name__, e), file=sys.stderr)
        sys.exit(1)
