# STATION_ORIGIN: the station's web site origin (scheme, host, optional port; no path).
# Only https is accepted, apart from plain http to a loopback host, which the tests use.
set(STATION_ORIGIN "https://radiozelmora.com" CACHE STRING "The station's web site origin")

set(_host "[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?")
set(_port "(:[0-9]+)?")
if(STATION_ORIGIN MATCHES "^[Hh][Tt][Tt][Pp][Ss]://${_host}${_port}$")
elseif(STATION_ORIGIN MATCHES "^[Hh][Tt][Tt][Pp]://(127\\.0\\.0\\.1|\\[::1\\]|[Ll][Oo][Cc][Aa][Ll][Hh][Oo][Ss][Tt])${_port}$")
else()
  message(FATAL_ERROR "STATION_ORIGIN must be https://host[:port] (or http:// to 127.0.0.1, [::1] or localhost), got '${STATION_ORIGIN}'")
endif()
# Two steps: a condition in parentheses is evaluated before the MATCHES that sets CMAKE_MATCH_1.
if(STATION_ORIGIN MATCHES ":([0-9]+)$")
  if(CMAKE_MATCH_1 GREATER 65535 OR CMAKE_MATCH_1 EQUAL 0)
    message(FATAL_ERROR "STATION_ORIGIN has an invalid port: '${STATION_ORIGIN}'")
  endif()
endif()

# The program compares addresses with the origin as the engine writes them: scheme and host in
# lower case, no default port, no leading zeros in the port. The cache keeps what was given.
string(TOLOWER "${STATION_ORIGIN}" _origin)
if(_origin MATCHES "^(https?)://(.*):0*([0-9]+)$")
  set(_origin "${CMAKE_MATCH_1}://${CMAKE_MATCH_2}")
  set(_scheme "${CMAKE_MATCH_1}")
  set(_number "${CMAKE_MATCH_3}")
  if(NOT ((_scheme STREQUAL "https" AND _number EQUAL 443) OR (_scheme STREQUAL "http" AND _number EQUAL 80)))
    string(APPEND _origin ":${_number}")
  endif()
endif()
if(NOT _origin STREQUAL STATION_ORIGIN)
  message(STATUS "STATION_ORIGIN '${STATION_ORIGIN}' is used as '${_origin}'")
endif()
set(STATION_ORIGIN "${_origin}")
