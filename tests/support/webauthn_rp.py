#!/usr/bin/python3
"""An independent WebAuthn relying party for the passkey tests, on python3-fido2's Fido2Server.

Reads one JSON request on stdin and writes one JSON answer on stdout:
  {"op": "register", "rp_id", "challenge", "attestation", "user_verification", "response"}
      -> {"ok": true, "credential_data", "counter", "fmt", "attestation_type", "alg", "flags"}
  {"op": "authenticate", "rp_id", "challenge", "user_verification", "credential_data", "response"}
      -> {"ok": true, "counter", "flags"}
A registration's "packed" statement is always verified; its "id" must equal "rawId" and the
credential id, and a separate "authenticatorData" the attestation object's.
A refusal gives {"ok": false, "error"} and exit status 1. Binary values are base64url.
"""
import json
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.exceptions import InvalidSignature
from fido2 import cbor
from fido2.attestation import PackedAttestation, AttestationType
from fido2.client import ClientData
from fido2.ctap2 import AttestationObject, AttestedCredentialData, AuthenticatorData
from fido2.server import Fido2Server
from fido2.utils import websafe_decode, websafe_encode

ES384 = -35


def es384_key(cose):
    # python3-fido2 0.9.1 knows no ES384: the point is read here.
    if cose[1] != 2 or cose[3] != ES384 or cose[-1] != 2:
        raise ValueError("not an ES384 key")
    x = int.from_bytes(cose[-2], "big")
    y = int.from_bytes(cose[-3], "big")
    return ec.EllipticCurvePublicNumbers(x, y, ec.SECP384R1()).public_key()


def register(req, server):
    _, state = server.register_begin(
        {"id": b"user-1", "name": "user"},
        user_verification=req.get("user_verification"),
        challenge=websafe_decode(req["challenge"]),
    )
    resp = req["response"]["response"]
    client_data = ClientData(websafe_decode(resp["clientDataJSON"]))
    att = AttestationObject(websafe_decode(resp["attestationObject"]))
    auth_data = server.register_complete(state, client_data, att)
    credential_id = auth_data.credential_data.credential_id
    if websafe_decode(req["response"]["rawId"]) != credential_id:
        raise ValueError("rawId differs from the attested credential id")
    if "id" in req["response"] and websafe_decode(req["response"]["id"]) != credential_id:
        raise ValueError("id differs from the attested credential id")
    if "authenticatorData" in resp and websafe_decode(resp["authenticatorData"]) != att.auth_data:
        raise ValueError("authenticatorData differs from the attestation object's")
    att_type = None
    if att.fmt == "packed":
        result = PackedAttestation().verify(att.att_statement, att.auth_data, client_data.hash)
        att_type = result.attestation_type.name
    return {
        "ok": True,
        "credential_data": websafe_encode(bytes(auth_data.credential_data)),
        "counter": auth_data.counter,
        "fmt": att.fmt,
        "attestation_type": att_type,
        "alg": auth_data.credential_data.public_key[3],
        "flags": auth_data.flags,
    }


def authenticate(req, server):
    challenge = websafe_decode(req["challenge"])
    _, state = server.authenticate_begin(user_verification=req.get("user_verification"), challenge=challenge)
    resp = req["response"]["response"]
    client_data = ClientData(websafe_decode(resp["clientDataJSON"]))
    auth_data = AuthenticatorData(websafe_decode(resp["authenticatorData"]))
    signature = websafe_decode(resp["signature"])
    cred = AttestedCredentialData(websafe_decode(req["credential_data"]))
    cred_id = websafe_decode(req["response"]["rawId"])
    cose = cbor.decode(cred.public_key) if isinstance(cred.public_key, bytes) else dict(cred.public_key)
    if cose.get(3) == ES384:
        # The same checks as authenticate_complete, with the signature checked here.
        if client_data.get("type") != "webauthn.get":
            raise ValueError("Incorrect type in ClientData.")
        if not server._verify(client_data.get("origin")):
            raise ValueError("Invalid origin in ClientData.")
        if client_data.challenge != challenge:
            raise ValueError("Wrong challenge in response.")
        if auth_data.rp_id_hash != server.rp.id_hash or not auth_data.is_user_present():
            raise ValueError("Wrong RP ID hash or user not present.")
        if cred_id != cred.credential_id:
            raise ValueError("Unknown credential ID.")
        try:
            es384_key(cose).verify(signature, auth_data + client_data.hash, ec.ECDSA(hashes.SHA384()))
        except InvalidSignature:
            raise ValueError("Invalid signature.")
    else:
        server.authenticate_complete(state, [cred], cred_id, client_data, auth_data, signature)
    return {"ok": True, "counter": auth_data.counter, "flags": auth_data.flags}


def main():
    req = json.loads(sys.stdin.read())
    server = Fido2Server({"id": req["rp_id"], "name": "Relying party"}, attestation=req.get("attestation"))
    try:
        answer = register(req, server) if req["op"] == "register" else authenticate(req, server)
    except Exception as e:  # every refusal is an answer
        print(json.dumps({"ok": False, "error": "%s: %s" % (type(e).__name__, e)}))
        return 1
    print(json.dumps(answer))
    return 0


if __name__ == "__main__":
    sys.exit(main())
