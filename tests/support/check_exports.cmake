# Checks the dynamic symbols of LIBRARY with NM: the defined ones are exactly
# EXPECTED. With SERVICES given, the OCI and external-procedure services that
# are left for the host to provide are exactly those.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${defined}")
set(names)
foreach(line IN LISTS lines)
  # Address, type, name; "A" entries are version nodes, not code or data.
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$" AND NOT CMAKE_MATCH_1 STREQUAL "A")
    string(REGEX REPLACE "@.*$" "" name "${CMAKE_MATCH_2}")  # version suffix
    list(APPEND names "${name}")
  endif()
endforeach()
list(SORT names)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()

if(NOT DEFINED SERVICES)
  message(STATUS "exports: ${names}")
  return()
endif()
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY}
  OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
string(REGEX MATCHALL "(OCI[A-Za-z]+|ociep[a-z]+)" services "${undefined}")
list(SORT services)
set(expected_services ${SERVICES})
list(SORT expected_services)
if(NOT services STREQUAL expected_services)
  message(FATAL_ERROR "services needed: ${services}\nexpected: ${expected_services}")
endif()
message(STATUS "exports: ${names}; services: ${services}")
