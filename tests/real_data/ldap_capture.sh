#!/usr/bin/env bash
# LDAP between OpenLDAP's slapd and its tools on the loopback interface,
# every LDAPMessage checked with valchek against RFC 4511; mutated copies
# must violate at the right place.
#
#   ldap_capture.sh VALCHEK WORK RFC4511-MODULE [EMULATOR...]
#
# The server listens on 127.0.0.1 only, on an unprivileged port, with its
# own configuration and database in WORK; it is stopped however the script
# ends. Each tool call is bounded by its own timeout and the server by 60 s.
set -euo pipefail
valchek=$1 work=$2 module=$3
shift 3
emulator=("$@")

. "$(dirname "$0")/capture_common.sh"
# RFC 4511's module is in the corpus beside the repository (CI has it).
if [ ! -e "$module" ]; then
  echo "ldap_capture: skipped: $module is not beside the repository"
  exit 77
fi
need ldap_capture "scripts/setup.sh installs slapd and ldap-utils" \
  /usr/sbin/slapd ldapadd ldapsearch ldapmodify ldapcompare ldapmodrdn ldapdelete ldapwhoami timeout tcpdump

rm -rf "$work"
mkdir -p "$work/db"
base=dc=example,dc=org
admin=cn=admin,$base
for attempt in 1 2 3 4 5; do
  port=$(( 20000 + (RANDOM % 20000) ))
  url=ldap://127.0.0.1:$port/
  cat > "$work/slapd.conf" <<CONF
include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/inetorgperson.schema
modulepath /usr/lib/ldap
moduleload back_mdb
pidfile $work/slapd.pid
database mdb
suffix "$base"
rootdn "$admin"
rootpw secret
directory $work/db
maxsize 10485760
CONF
  timeout 60 /usr/sbin/slapd -f "$work/slapd.conf" -h "$url" -d 0 > "$work/slapd.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do
    if ldapwhoami -x -H "$url" >/dev/null 2>&1; then break 2; fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  stop_server
done
[ -n "$server_pid" ] || { echo "ldap_capture: the server did not start"; cat "$work/slapd.log" || true; exit 1; }

# ask TOOL ARGS...: one session; its dump (-d 2) kept.
n=0
ask() {
  n=$(( n + 1 ))
  timeout 10 "$@" -H "$url" -d 2 > "$work/dump-$n.txt" 2>&1 || true
}
cat > "$work/entries.ldif" <<LDIF
dn: $base
objectClass: dcObject
objectClass: organization
o: Example
dc: example

dn: ou=people,$base
objectClass: organizationalUnit
ou: people

dn: cn=Ada Lovelace,ou=people,$base
objectClass: inetOrgPerson
cn: Ada Lovelace
sn: Lovelace
mail: ada@example.org
telephoneNumber: +44 20 7946 0000

dn: cn=Alan Turing,ou=people,$base
objectClass: inetOrgPerson
cn: Alan Turing
sn: Turing
LDIF
cat > "$work/changes.ldif" <<LDIF
dn: cn=Ada Lovelace,ou=people,$base
changetype: modify
replace: mail
mail: countess@example.org
-
add: description
description: analyst
-
delete: telephoneNumber
LDIF
# The sessions are also captured off the loopback interface.
start_tcpdump "$work/ldap.pcap" tcp port "$port"
ask ldapadd -x -D "$admin" -w secret -f "$work/entries.ldif"
ask ldapsearch -x -b "$base"
ask ldapsearch -x -b "ou=people,$base" '(|(cn=A*)(!(sn=x))(&(objectClass=person)(sn>=L)))' cn mail
ask ldapsearch -x -b "ou=people,$base" -s one -z 1 '(sn~=Turing)'
ask ldapsearch -x -b "ou=nobody,$base" '(cn=*)'
ask ldapmodify -x -D "$admin" -w secret -f "$work/changes.ldif"
ask ldapcompare -x -D "$admin" -w secret "cn=Alan Turing,ou=people,$base" sn:Turing
ask ldapmodrdn -x -D "$admin" -w secret "cn=Alan Turing,ou=people,$base" "cn=A. M. Turing"
ask ldapdelete -x -D "$admin" -w secret "cn=A. M. Turing,ou=people,$base"
ask ldapwhoami -x -D "$admin" -w secret
ask ldapsearch -x -D "cn=nobody,$base" -w wrong -b "$base"
stop_tcpdump
stop_server

# The dumps' bytes, each direction of each session one stream of messages
# ("ldap_write: want=14" or "ldap_read: ...", then "  0000:  30 0c ...").
to_binary() {  # to_binary DUMP DIRECTION OUT: appends the stream's bytes
  local hex
  hex=$(awk -v want="$2" '/^ldap_write: /{ d = "write"; next } /^ldap_read: /{ d = "read"; next }
    /^  [0-9a-f][0-9a-f][0-9a-f][0-9a-f]:  / { if (d == want) { line = substr($0, 10, 49); gsub(/ /, "", line); printf "%s", line } next }
    { d = "" }' "$1")
  # Two hexadecimal digits a byte, written through printf's escapes.
  printf "$(sed 's/../\\x&/g' <<<"$hex")" >> "$3"
}
: > "$work/requests.ber"
: > "$work/responses.ber"
for i in $(seq "$n"); do
  to_binary "$work/dump-$i.txt" write "$work/requests.ber"
  to_binary "$work/dump-$i.txt" read "$work/responses.ber"
done

check() {  # check NAME EXPECTED-STATUS PATTERN FILE
  expect_run "$1" "$2" "$3" "${emulator[@]}" "$valchek" check --no-progress --in ber --jobs 2 "$module" LDAPMessage "$4"
}
check "LDAP requests conform" 0 "values, [0-9]+ ok, 0 violations, 0 bad" "$work/requests.ber"
check "LDAP responses conform" 0 "values, [0-9]+ ok, 0 violations, 0 bad" "$work/responses.ber"
for f in requests responses; do
  count=$("${emulator[@]}" "$valchek" check --no-progress --in ber "$module" LDAPMessage "$work/$f.ber" 2>&1 | tail -1 | awk '{print $2}')
  if [ "${count:-0}" -lt 20 ]; then echo "FAIL only ${count:-0} $f captured"; status=1; fi
done

# The capture read directly: its TCP streams reassembled and cut into
# LDAPMessages by their BER lengths, as many as the two dumps hold.
dumped=$(( $("${emulator[@]}" "$valchek" check --no-progress --in ber "$module" LDAPMessage "$work/requests.ber" 2>&1 | tail -1 | awk '{print $2}') +
           $("${emulator[@]}" "$valchek" check --no-progress --in ber "$module" LDAPMessage "$work/responses.ber" 2>&1 | tail -1 | awk '{print $2}') ))
expect_run "LDAP capture: $dumped messages conform" 0 "^valchek: $dumped values, $dumped ok, 0 violations, 0 bad" \
  "${emulator[@]}" "$valchek" check --no-progress --in ber --port "$port" "$module" LDAPMessage "$work/ldap.pcap"

# Mutations of the first request (a bind, 30 LL 02 01 01 60 ...): its
# messageID made -128, outside MessageID (0..maxInt); its operation tagged
# [APPLICATION 30], which no alternative has.
first=$(head -c 2 "$work/requests.ber" | od -An -tx1 | tr -d ' \n')
first=$(head -c $(( 16#${first:2:2} + 2 )) "$work/requests.ber" | od -An -tx1 | tr -d ' \n')
mutate() {  # mutate OFFSET BYTE OUT
  local hex="${first:0:$(( $1 * 2 ))}$2${first:$(( $1 * 2 + 2 ))}"
  printf "$(sed 's/../\\x&/g' <<<"$hex")" > "$3"
}
mutate 4 80 "$work/message-id.ber"
mutate 5 7e "$work/operation.ber"
check "LDAP negative messageID" 1 "violation 21 at LDAPMessage.messageID" "$work/message-id.ber"
check "LDAP unknown operation" 2 "bad value at LDAPMessage: byte 5: expected protocolOp of LDAPMessage, found \\[APPLICATION 30\\]" "$work/operation.ber"
exit $status
