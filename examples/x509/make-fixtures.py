#!/usr/bin/env python3
"""Writes the spoilt certificates of examples/x509/ from Debian's
ca-certificates (PEM under /usr/share/ca-certificates/mozilla), each with one
byte changed where its name says:

  isrg-critical-01.der  ISRG Root X1, its basicConstraints' critical TRUE
                        encoded as 01 (BER allows it, DER does not)
  country-star.der      ACCVRAIZ1, the issuer's country "ES" made "*S"
  path-length.der       a CA certificate whose basicConstraints carries a
                        pathLenConstraint, that number made -128

Run from anywhere: python3 examples/x509/make-fixtures.py
"""
import base64
import os
import sys

CERTS = "/usr/share/ca-certificates/mozilla"
HERE = os.path.dirname(os.path.abspath(__file__))


def der(name):
    text = open(os.path.join(CERTS, name)).read()
    body = text.split("-----BEGIN CERTIFICATE-----")[1].split("-----END CERTIFICATE-----")[0]
    return bytearray(base64.b64decode("".join(body.split())))


def change(data, before, after, what):
    at = data.find(before)
    if at < 0:
        sys.exit("make-fixtures: %s not found" % what)
    data[at:at + len(before)] = after
    return data


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
    print("wrote examples/x509/%s (%d bytes)" % (name, len(data)))


# basicConstraints (2.5.29.19) critical TRUE
write("isrg-critical-01.der",
      change(der("ISRG_Root_X1.crt"), bytes.fromhex("0603551d130101ff"),
             bytes.fromhex("0603551d13010101"), "basicConstraints critical"))
# countryName (2.5.4.6) "ES", first in the issuer
write("country-star.der",
      change(der("ACCVRAIZ1.crt"), bytes.fromhex("0603550406130245"),
             bytes.fromhex("060355040613022a"), "countryName ES"))
# basicConstraints critical, extnValue { cA TRUE, pathLenConstraint n }
for name in sorted(os.listdir(CERTS)):
    data = der(name)
    at = data.find(bytes.fromhex("0603551d130101ff040830060101ff0201"))
    if at >= 0:
        data[at + 17] = 0x80
        write("path-length.der", data)
        print("  from %s" % name)
        break
else:
    sys.exit("make-fixtures: no certificate with a pathLenConstraint")
