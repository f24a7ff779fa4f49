#!/usr/bin/python3
# Signs id tokens with python3-jwt for the validation tests and prints them with their keys as
# one JSON object: {"now", "issuer", "client", "nonce", "keys": {alg: jwk}, "certs": {alg: der
# base64}, "tokens": {name: {"alg", "token"}}}.
import base64
import datetime
import hashlib
import hmac
import json
import sys
import time

import jwt
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, rsa
from cryptography.x509.oid import NameOID
from jwt.algorithms import ECAlgorithm, OKPAlgorithm, RSAAlgorithm

ISSUER = sys.argv[1] if len(sys.argv) > 1 else "https://issuer.test"
CLIENT = sys.argv[2] if len(sys.argv) > 2 else "client-1"
NONCE = "n-0S6_WzA2Mj"
now = int(time.time())


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def certificate(key):
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "token signer")])
    start = datetime.datetime.utcnow() - datetime.timedelta(days=1)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(start + datetime.timedelta(days=30))
            .sign(key, hashes.SHA256()))
    return base64.b64encode(cert.public_bytes(serialization.Encoding.DER)).decode()


rsa_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
ec_key = ec.generate_private_key(ec.SECP256R1())
ec384_key = ec.generate_private_key(ec.SECP384R1())
ed_key = ed25519.Ed25519PrivateKey.generate()

keys = {
    "RS256": (rsa_key, json.loads(RSAAlgorithm.to_jwk(rsa_key.public_key()))),
    "PS256": (rsa_key, json.loads(RSAAlgorithm.to_jwk(rsa_key.public_key()))),
    "ES256": (ec_key, json.loads(ECAlgorithm.to_jwk(ec_key.public_key()))),
    "ES384": (ec384_key, json.loads(ECAlgorithm.to_jwk(ec384_key.public_key()))),
    "EdDSA": (ed_key, json.loads(OKPAlgorithm.to_jwk(ed_key.public_key()))),
}
for alg, (_, jwk) in keys.items():
    jwk["kid"] = "kid-" + alg
    jwk["use"] = "sig"


def claims(**changes):
    c = {"iss": ISSUER, "sub": "user-42", "aud": CLIENT, "exp": now + 600, "iat": now,
         "nonce": NONCE, "preferred_username": "ann@example.test"}
    c.update(changes)
    return {k: v for k, v in c.items() if v is not None}


def sign(alg, payload, kid=None):
    key = keys[alg][0]
    return jwt.encode(payload, key, algorithm=alg, headers={"kid": kid or "kid-" + alg})


def flip(token, part):
    parts = token.split(".")
    raw = bytearray(base64.urlsafe_b64decode(parts[part] + "=" * (-len(parts[part]) % 4)))
    raw[len(raw) // 2] ^= 0x01
    parts[part] = b64url(bytes(raw))
    return ".".join(parts)


def unsigned(header, payload, key=None):
    h = b64url(json.dumps(header).encode())
    p = b64url(json.dumps(payload).encode())
    sig = b""
    if key is not None:
        sig = hmac.new(key, (h + "." + p).encode(), hashlib.sha256).digest()
    return h + "." + p + "." + b64url(sig)


tokens = {}
for alg in ("RS256", "PS256", "ES256", "ES384", "EdDSA"):
    tokens["good " + alg] = {"alg": alg, "token": sign(alg, claims())}
good = tokens["good RS256"]["token"]
rsa_pem = rsa_key.public_key().public_bytes(serialization.Encoding.PEM,
                                            serialization.PublicFormat.SubjectPublicKeyInfo)
faults = {
    "changed header byte": flip(good, 0),
    "changed payload byte": flip(good, 1),
    "changed signature byte": flip(good, 2),
    "alg none": unsigned({"alg": "none", "kid": "kid-RS256"}, claims()),
    "HS256 with the public key": unsigned({"alg": "HS256", "kid": "kid-RS256"}, claims(), rsa_pem),
    "exp 1 s past": sign("RS256", claims(exp=now - 1)),
    "no exp": sign("RS256", claims(exp=None)),
    "nbf ahead": sign("RS256", claims(nbf=now + 60)),
    "another iss": sign("RS256", claims(iss=ISSUER + "/other")),
    "aud of another client": sign("RS256", claims(aud="client-2")),
    "aud array without the client": sign("RS256", claims(aud=["client-2", "client-3"])),
    "azp of another client": sign("RS256", claims(aud=[CLIENT, "client-2"], azp="client-2")),
    "another nonce": sign("RS256", claims(nonce="n-other")),
    "no nonce": sign("RS256", claims(nonce=None)),
    "ES256 header on the RSA key": sign("ES256", claims(), kid="kid-RS256"),
}
for name, token in faults.items():
    tokens[name] = {"alg": "RS256", "token": token}
tokens["aud array with the client"] = {"alg": "RS256",
                                       "token": sign("RS256", claims(aud=["client-2", CLIENT], azp=CLIENT))}
tokens["aud in other case"] = {"alg": "RS256", "token": sign("RS256", claims(aud=CLIENT.upper()))}
tokens["azp in other case"] = {"alg": "RS256", "token": sign("RS256", claims(aud=CLIENT, azp=CLIENT.upper()))}

json.dump({"now": now, "issuer": ISSUER, "client": CLIENT, "nonce": NONCE,
           "keys": {alg: jwk for alg, (_, jwk) in keys.items()},
           "certs": {"RS256": certificate(rsa_key), "ES256": certificate(ec_key)},
           "tokens": tokens}, sys.stdout)
