/* The asn1c side of the command benchmark: a file of BER or DER encodings,
 * one after another, decoded with asn1c's ber_decode and checked with
 * asn_check_constraints, value after value, the file's values COPIES times
 * over. Prints "VALUES SECONDS VIOLATIONS".
 *
 *   asn1c_<pdu> FILE COPIES
 *
 * Built once for each PDU, with ASN1C_PDU naming asn1c's type descriptor
 * and ASN1C_HEADER its header. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include ASN1C_HEADER

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE COPIES\n", argv[0]);
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 2;
    }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* data = malloc(size ? size : 1);
    if (!data || fread(data, 1, size, f) != (size_t)size) {
        fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 2;
    }
    fclose(f);
    long copies = atol(argv[2]);
    unsigned long values = 0, violations = 0;
    double start = now();
    for (long k = 0; k < copies; k++) {
        long at = 0;
        while (at < size) {
            void* value = 0;
            asn_dec_rval_t r = ber_decode(0, &ASN1C_PDU, &value, data + at, size - at);
            if (r.code != RC_OK || r.consumed == 0) {
                fprintf(stderr, "%s: value at byte %ld does not decode\n", argv[1], at);
                return 2;
            }
            char message[256];
            size_t length = sizeof message;
            if (asn_check_constraints(&ASN1C_PDU, value, message, &length) != 0) violations++;
            ASN_STRUCT_FREE(ASN1C_PDU, value);
            at += (long)r.consumed;
            values++;
        }
    }
    printf("%lu %.6f %lu\n", values, now() - start, violations);
    return 0;
}
