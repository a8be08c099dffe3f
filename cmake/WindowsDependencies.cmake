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
