#!/usr/bin/python3
"""The python side of the command benchmark: certificates read with Debian's
python3-cryptography, every extension's value and every attribute of the
subject and issuer read, the file's certificates COPIES times over.
Prints "VALUES SECONDS VIOLATIONS" (a certificate it refuses counts as one).

    cryptography_certs.py FILE.pem COPIES
"""
import sys
import time
import warnings

from cryptography import x509
from cryptography.hazmat.primitives.serialization import Encoding

warnings.simplefilter("ignore")
blocks = [b"-----BEGIN CERTIFICATE-----" + b for b in
          open(sys.argv[1], "rb").read().split(b"-----BEGIN CERTIFICATE-----")[1:]]
ders = [x509.load_pem_x509_certificate(b).public_bytes(Encoding.DER) for b in blocks]
copies = int(sys.argv[2])
values = refused = 0
start = time.perf_counter()
for _ in range(copies):
    for der in ders:
        try:
            c = x509.load_der_x509_certificate(der)
            for e in c.extensions:
                e.value
            for a in c.subject:
                a.value
            for a in c.issuer:
                a.value
            c.signature_algorithm_oid, c.serial_number, c.not_valid_before, c.not_valid_after
        except Exception:
            refused += 1
        values += 1
print("%d %.6f %d" % (values, time.perf_counter() - start, refused))
