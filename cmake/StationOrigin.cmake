# STATION_ORIGIN: the station's web site origin (scheme, host, optional port; no path).
# Only https is accepted, apart from plain http to a loopback host, which the tests use.
set(STATION_ORIGIN "https://radiozelmora.com" CACHE STRING "The station's web site origin")

set(_host "[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?")
set(_port "(:[0-9]+)?")
if(STATION_ORIGIN MATCHES "^https://${_host}${_port}$")
elseif(STATION_ORIGIN MATCHES "^http://(127\\.0\\.0\\.1|\\[::1\\]|localhost)${_port}$")
else()
  message(FATAL_ERROR "STATION_ORIGIN must be https://host[:port] (or http:// to 127.0.0.1, [::1] or localhost), got '${STATION_ORIGIN}'")
endif()
if(STATION_ORIGIN MATCHES ":([0-9]+)$" AND (CMAKE_MATCH_1 GREATER 65535 OR CMAKE_MATCH_1 EQUAL 0))
  message(FATAL_ERROR "STATION_ORIGIN has an invalid port: '${STATION_ORIGIN}'")
endif()
