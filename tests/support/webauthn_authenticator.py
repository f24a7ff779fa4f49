#!/usr/bin/python3
"""An independent WebAuthn authenticator for the relying-party tests, on python3-cryptography.

Reads one JSON request on stdin, writes one JSON answer on stdout. Binary values are base64url.
  {"op": "register", "options": {"publicKey": ...}, "origin", "alg": -7|-35|-257,
   "fmt": "none"|"packed-self"|"packed-x5c"|"tpm"|<any other word>, optional "flags",
   "rp_hash_of", "pubarea_len", "no_transports", "id_case": "upper"}
      -> {"response": <registration response>, "private_key": <PKCS#8 DER>, "credential_id"}
  {"op": "assert", "options": {"publicKey": ...}, "origin", "alg", "private_key", "credential_id",
   "counter", optional "flags", "rp_hash_of", "id_case"}
      -> {"response": <authentication response>}
"""
import base64
import datetime
import hashlib
import json
import os
import struct
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.x509.oid import NameOID
from fido2 import cbor


def b64u(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def unb64u(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def new_key(alg):
    if alg == -257:
        return rsa.generate_private_key(65537, 2048)
    return ec.generate_private_key(ec.SECP384R1() if alg == -35 else ec.SECP256R1())


def sign(key, alg, data):
    if alg == -257:
        return key.sign(data, padding.PKCS1v15(), hashes.SHA256())
    return key.sign(data, ec.ECDSA(hashes.SHA384() if alg == -35 else hashes.SHA256()))


def cose_key(key, alg):
    pub = key.public_key().public_numbers()
    if alg == -257:
        n = pub.n.to_bytes((pub.n.bit_length() + 7) // 8, "big")
        return cbor.encode({1: 3, 3: alg, -1: n, -2: b"\x01\x00\x01"})
    size = 48 if alg == -35 else 32
    return cbor.encode({1: 2, 3: alg, -1: 2 if alg == -35 else 1,
                        -2: pub.x.to_bytes(size, "big"), -3: pub.y.to_bytes(size, "big")})


def tpm_pub_area(key, alg):
    # TPMT_PUBLIC: type, nameAlg, objectAttributes, authPolicy (empty), parameters, unique.
    pub = key.public_key().public_numbers()
    if alg == -257:
        n = pub.n.to_bytes((pub.n.bit_length() + 7) // 8, "big")
        head = struct.pack(">HHIH", 0x0001, 0x000B, 0x00060472, 0)
        params = struct.pack(">HHHI", 0x0010, 0x0010, 2048, 0)
        return head + params + struct.pack(">H", len(n)) + n
    size = 48 if alg == -35 else 32
    curve = 4 if alg == -35 else 3
    head = struct.pack(">HHIH", 0x0023, 0x000B, 0x00060472, 0)
    params = struct.pack(">HHHH", 0x0010, 0x0010, curve, 0x0010)
    x, y = pub.x.to_bytes(size, "big"), pub.y.to_bytes(size, "big")
    return head + params + struct.pack(">H", size) + x + struct.pack(">H", size) + y


def self_signed(key):
    name = x509.Name([
        x509.NameAttribute(NameOID.COUNTRY_NAME, "XX"),
        x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Test Authenticator"),
        x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, "Authenticator Attestation"),
        x509.NameAttribute(NameOID.COMMON_NAME, "Test"),
    ])
    now = datetime.datetime.utcnow()
    return (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(1).not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(key, hashes.SHA256()).public_bytes(serialization.Encoding.DER))


def client_data(kind, options, origin):
    return json.dumps({"type": kind, "challenge": options["challenge"], "origin": origin,
                       "crossOrigin": False}).encode()


def rp_hash(req, rp_id):
    return hashlib.sha256(req.get("rp_hash_of", rp_id).encode()).digest()


def with_case(req, text):
    return text.upper() if req.get("id_case") == "upper" else text


def register(req):
    options = req["options"]["publicKey"]
    alg = req["alg"]
    key = new_key(alg)
    cred_id = os.urandom(20)
    cose = cose_key(key, alg)
    cdata = client_data("webauthn.create", options, req["origin"])
    flags = req.get("flags", 0x45)
    auth_data = (rp_hash(req, options["rp"]["id"]) + bytes([flags]) + struct.pack(">I", 0)
                 + bytes(16) + struct.pack(">H", len(cred_id)) + cred_id + cose)
    signed = auth_data + hashlib.sha256(cdata).digest()
    fmt = req["fmt"]
    if fmt == "none":
        stmt, word = {}, "none"
    elif fmt == "packed-self":
        stmt, word = {"alg": alg, "sig": sign(key, alg, signed)}, "packed"
    elif fmt == "packed-x5c":
        att_key = ec.generate_private_key(ec.SECP256R1())
        stmt = {"alg": -7, "sig": sign(att_key, -7, signed), "x5c": [self_signed(att_key)]}
        word = "packed"
    elif fmt == "tpm":
        area = tpm_pub_area(key, alg)
        if "pubarea_len" in req:
            area = area[:req["pubarea_len"]]
        stmt = {"ver": "2.0", "alg": alg, "x5c": [], "sig": b"", "certInfo": b"", "pubArea": area}
        word = "tpm"
    else:
        stmt, word = {}, fmt
    att_obj = cbor.encode({"fmt": word, "authData": auth_data, "attStmt": stmt})
    response = {"clientDataJSON": b64u(cdata), "attestationObject": b64u(att_obj)}
    if not req.get("no_transports"):
        response["transports"] = ["usb", "nfc"]
    cid = b64u(cred_id)
    der = key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                            serialization.NoEncryption())
    return {"response": {"id": with_case(req, cid), "rawId": cid, "type": "public-key", "response": response},
            "private_key": b64u(der), "credential_id": cid}


def assertion(req):
    options = req["options"]["publicKey"]
    alg = req["alg"]
    key = serialization.load_der_private_key(unb64u(req["private_key"]), None)
    cdata = client_data("webauthn.get", options, req["origin"])
    flags = req.get("flags", 0x05)
    auth_data = rp_hash(req, options.get("rpId", "")) + bytes([flags]) + struct.pack(">I", req.get("counter", 1))
    sig = sign(key, alg, auth_data + hashlib.sha256(cdata).digest())
    response = {"clientDataJSON": b64u(cdata), "authenticatorData": b64u(auth_data), "signature": b64u(sig),
                "userHandle": b64u(b"user-1")}
    cid = req["credential_id"]
    return {"response": {"id": with_case(req, cid), "rawId": cid, "type": "public-key", "response": response}}


def main():
    req = json.loads(sys.stdin.read())
    print(json.dumps(register(req) if req["op"] == "register" else assertion(req)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
