# Runs the real valchek executable (under Wine on win32) on the examples:
# the verdicts, the exit statuses, standard input, --json and a bad schema.
# -DVALCHEK=program -DEMULATOR=runner-or-empty -DSOURCE=source-dir -DWORK=scratch-dir
set(failures 0)

# expect(NAME STATUS REGEX [INPUT file] ARGS...): one run, its status and
# a pattern its standard output and error must hold.
function(expect name status regex)
  cmake_parse_arguments(RUN "" "INPUT" "ARGS" ${ARGN})
  set(input)
  if(RUN_INPUT)
    set(input INPUT_FILE ${RUN_INPUT})
  endif()
  execute_process(COMMAND ${EMULATOR} ${VALCHEK} ${RUN_ARGS} ${input}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "${status}" OR NOT "${out}${err}" MATCHES "${regex}")
    message(SEND_ERROR "${name}: exit ${rc} (expected ${status}), output:\n${out}${err}")
  else()
    message(STATUS "${name}: ok")
  endif()
endfunction()

set(snmp ${SOURCE}/examples/snmp)
set(x509 ${SOURCE}/examples/x509)
set(schemas ${SOURCE}/tests/command/schemas)
expect("conforming values" 0 "conforming.jsonl:5: ok.*5 values, 5 ok, 0 violations, 0 bad"
  ARGS check ${snmp}/snmpv2-pdu.asn PDUs ${snmp}/conforming.jsonl)
expect("violating values" 1
  "violating.jsonl:1: violation 21 at PDUs.get-request.request-id \\(request-id INTEGER \\(-214783648..214783647\\)\\): value 300000000 is outside -214783648..214783647"
  ARGS check ${snmp}/snmpv2-pdu.asn PDUs ${snmp}/violating.jsonl)
expect("standard input, --json" 1 "\"code\":32,\"message\":\"no object of the object set matches"
  INPUT ${x509}/violating.jsonl
  ARGS check --json ${x509}/algorithms.asn SignatureAlgorithmIdentifier)
expect("JSON schema file" 1
  "violating.jsonl:1: violation 21 at PDUs.get-request.request-id \\(INTEGER\\): the INTEGER lies outside the permitted range; value 300000000"
  ARGS check ${schemas}/snmpv2-pdu.json PDUs ${snmp}/violating.jsonl)
expect("module text listed" 0 "module SNMPv2-PDU .*PDU [0-9]+  PDUs "
  ARGS schema ${snmp}/snmpv2-pdu.asn)
file(WRITE ${WORK}/broken.asn "M DEFINITIONS ::= BEGIN\nA ::= SEQUENCE { a INTEGER (1..5) DEFAULT 9 }\nEND\n")
expect("bad module" 2 "broken.asn:2:43: the DEFAULT 9 of a lies outside its type INTEGER \\(1..5\\)"
  ARGS check ${WORK}/broken.asn A ${snmp}/conforming.jsonl)
file(WRITE ${WORK}/broken-schema.json "{\"types\": {\"A\": ")
expect("bad schema" 2 "broken-schema.json:1:.*not valid JSON"
  ARGS check ${WORK}/broken-schema.json A ${snmp}/conforming.jsonl)
expect("version" 0 "valchek 5.1.0" ARGS --version)
