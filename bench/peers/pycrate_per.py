# pycrate as a peer of the PER decoders: the same messages (hexadecimal
# lines) decoded K times over, by S1AP-PDU in ALIGNED PER or CAM in
# UNALIGNED PER, and written out as JER as --show writes them. Prints
# "VALUES SECONDS ERRORS". pycrate comes from /work/pycrate or an installed
# copy; the benchmark passes it over when there is none.
import binascii
import sys
import time

kind, path, times = sys.argv[1], sys.argv[2], int(sys.argv[3])
if kind == "s1ap":
    from pycrate_asn1dir import S1AP
    pdu, decode = S1AP.S1AP_PDU_Descriptions.S1AP_PDU, "from_aper"
else:
    from pycrate_asn1dir import ITS_CAM_2
    pdu, decode = ITS_CAM_2.CAM_PDU_Descriptions.CAM, "from_uper"
messages = [binascii.unhexlify(l.strip()) for l in open(path) if l.strip()]
errors = 0
start = time.perf_counter()
for _ in range(times):
    for m in messages:
        try:
            getattr(pdu, decode)(m)
            pdu.to_jer()
        except Exception:
            errors += 1
seconds = time.perf_counter() - start
print(len(messages) * times, "%.3f" % seconds, errors)
