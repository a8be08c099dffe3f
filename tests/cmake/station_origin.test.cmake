# The station origin setting as the build reads it: each case configures StationOrigin.cmake in a
# child run of this script and compares the origin the program is built with (or the refusal).
if(DEFINED GIVEN)
  set(STATION_ORIGIN "${GIVEN}" CACHE STRING "")
  include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/StationOrigin.cmake)
  message(NOTICE "origin=[${STATION_ORIGIN}]")
  return()
endif()

# given | expected ("refused": the build stops)
set(cases
  "https://radiozelmora.com|https://radiozelmora.com"
  "HTTPS://RadioZelmora.COM|https://radiozelmora.com"
  "https://radiozelmora.com:443|https://radiozelmora.com"
  "https://radiozelmora.com:0443|https://radiozelmora.com"
  "https://radiozelmora.com:8443|https://radiozelmora.com:8443"
  "http://LocalHost:80|http://localhost"
  "http://127.0.0.1:47613|http://127.0.0.1:47613"
  "http://[::1]:080|http://[::1]"
  "https://radiozelmora.com:0|refused"
  "https://radiozelmora.com:000|refused"
  "https://radiozelmora.com:65536|refused"
  "http://radiozelmora.com|refused"
  "https://radiozelmora.com/player|refused"
)
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 given)
  list(GET parts 1 expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DGIVEN=${given} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(code EQUAL 0 AND err MATCHES "origin=\\[(.*)\\]")
    set(got "${CMAKE_MATCH_1}")
  elseif(NOT code EQUAL 0)
    set(got "refused")
  else()
    set(got "no answer: ${err}")
  endif()
  if(NOT got STREQUAL expected)
    message(SEND_ERROR "'${given}': expected '${expected}', got '${got}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} station origin case(s) failed")
endif()
