# What the Windows cross build takes from outside the compiler.

# Brotli's decoder, compiled from Debian's brotli source package: no Debian package carries a
# mingw build of it. scripts/build-windows.sh unpacks the source and passes its folder.
set(BROTLI_SOURCE_DIR "" CACHE PATH "Brotli's source tree (scripts/build-windows.sh unpacks Debian's)")
if(NOT EXISTS "${BROTLI_SOURCE_DIR}/c/include/brotli/decode.h")
  message(FATAL_ERROR "BROTLI_SOURCE_DIR must name Brotli's source tree; scripts/build-windows.sh prepares it")
endif()
enable_language(C)
file(GLOB brotli_decoder_sources ${BROTLI_SOURCE_DIR}/c/common/*.c ${BROTLI_SOURCE_DIR}/c/dec/*.c)
add_library(zelmora_brotli_decoder STATIC ${brotli_decoder_sources})
target_include_directories(zelmora_brotli_decoder SYSTEM PUBLIC ${BROTLI_SOURCE_DIR}/c/include)
target_compile_options(zelmora_brotli_decoder PRIVATE -w)  # their code, their warnings

# The build-time embedder runs on this machine, so it is built with the host's compiler.
find_program(HOST_CXX NAMES g++ c++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(EMBED_ASSETS ${CMAKE_BINARY_DIR}/host/embed_assets)
add_custom_command(
  OUTPUT ${EMBED_ASSETS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${HOST_CXX} -std=c++20 -O2 ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp -o ${EMBED_ASSETS} -lbrotlienc
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp
  COMMENT "Building the build-time embedder for this machine"
  VERBATIM)

# --- WebView2 SDK (owned by the engine binding)
# The WebView2 SDK's NuGet package, restored by scripts/webview2-sdk.sh: its headers, and the x64
# loader DLL that the program loads at run time (the SDK's import libraries are MSVC's).
set(WEBVIEW2_SDK_DIR "" CACHE PATH "The Microsoft.Web.WebView2 package folder (scripts/webview2-sdk.sh restores it)")
set(WEBVIEW2_HEADER ${WEBVIEW2_SDK_DIR}/build/native/include/WebView2.h)
set(WEBVIEW2_LOADER_DLL ${WEBVIEW2_SDK_DIR}/runtimes/win-x64/native/WebView2Loader.dll)
if(NOT EXISTS "${WEBVIEW2_HEADER}" OR NOT EXISTS "${WEBVIEW2_LOADER_DLL}")
  message(FATAL_ERROR "WEBVIEW2_SDK_DIR must name the WebView2 SDK package; scripts/webview2-sdk.sh restores it")
endif()
set(WEBVIEW2_INCLUDE_DIRS ${CMAKE_BINARY_DIR}/webview2 ${WEBVIEW2_SDK_DIR}/build/native/include)
# WebView2.h includes "EventToken.h"; mingw-w64 spells it in lower case.
file(WRITE ${CMAKE_BINARY_DIR}/webview2/EventToken.h "#include <eventtoken.h>\n")
# The interfaces' IIDs come in an MSVC library; __uuidof takes them from the header's own
# MIDL_INTERFACE lines instead, each followed by the name of its interface.
file(STRINGS ${WEBVIEW2_HEADER} webview2_lines REGEX "^    (MIDL_INTERFACE\\(\"[0-9a-fA-F-]+\"\\)|ICoreWebView2[A-Za-z0-9_]* : public )")
set(webview2_uuids "// Generated from WebView2.h by cmake/WindowsDependencies.cmake.\n#pragma once\n")
set(webview2_uuid "")
foreach(line IN LISTS webview2_lines)
  if(line MATCHES "MIDL_INTERFACE\\(\"(........)-(....)-(....)-(....)-(............)\"\\)")
    set(webview2_uuid "0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}, 0x${CMAKE_MATCH_3}")
    string(REGEX REPLACE "(..)" ", 0x\\1" webview2_bytes "${CMAKE_MATCH_4}${CMAKE_MATCH_5}")
    string(APPEND webview2_uuid "${webview2_bytes}")
  elseif(webview2_uuid AND line MATCHES "^    (ICoreWebView2[A-Za-z0-9_]*) : public ")
    string(APPEND webview2_uuids "__CRT_UUID_DECL(${CMAKE_MATCH_1}, ${webview2_uuid})\n")
    set(webview2_uuid "")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/webview2/webview2_uuids.h CONTENT "${webview2_uuids}")
