# The Windows program: the host on the Win32 backend, one static executable with its resources.

set(ZELMORA_PUBLISHER "Zelmora Media LLC" CACHE STRING "Publisher named in the version resource")
set(ZELMORA_LEGAL_COPYRIGHT "Copyright (C) 2026 Zelmora Media LLC" CACHE STRING
    "The publisher's legal notice in the version resource")
set(ZELMORA_PRODUCT_NAME "Radio Zelmora")

# --- the Windows-only encodings, pure functions (also unit-tested on Linux)
zelmora_folder_library(zelmora_shell_windows_encodings src/shell/windows/encodings)
target_link_libraries(zelmora_shell_windows_encodings PUBLIC zelmora_shell)

# --- the Win32 shell
zelmora_folder_library(zelmora_shell_windows src/shell/windows)
target_link_libraries(zelmora_shell_windows PUBLIC zelmora_shell_windows_encodings Threads::Threads
                      user32 gdi32 shell32 advapi32 ole32 comctl32 dwmapi iphlpapi)
# The shell's portable code ends a process through the platform's primitives.
target_link_libraries(zelmora_shell INTERFACE zelmora_shell_windows)

# --- the engine binding of the program (a test build links a recording stand-in instead)
zelmora_embed_script(${CMAKE_SOURCE_DIR}/src/shell/windows/webview2/top_window_channel.js
                     shell/windows/webview2/top_window_script.hpp shell::windows TopWindowScript)
zelmora_embed_script(${CMAKE_SOURCE_DIR}/src/shell/windows/webview2/playback_channel.js
                     shell/windows/webview2/playback_channel_script.hpp shell::windows PlaybackChannelScript)
zelmora_folder_library(zelmora_webview2 src/shell/windows/webview2)
target_link_libraries(zelmora_webview2 PUBLIC zelmora_shell_windows)
# The SDK's headers (WEBVIEW2_INCLUDE_DIRS, cmake/WindowsDependencies.cmake) are theirs; our code
# over them builds without a warning.
target_include_directories(zelmora_webview2 SYSTEM PRIVATE ${WEBVIEW2_INCLUDE_DIRS})
target_compile_options(zelmora_webview2 PRIVATE -Werror)
# The loader DLL goes beside the program, which loads it at run time.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/WebView2Loader.dll
                   COMMAND ${CMAKE_COMMAND} -E copy ${WEBVIEW2_LOADER_DLL} ${CMAKE_BINARY_DIR}/WebView2Loader.dll
                   DEPENDS ${WEBVIEW2_LOADER_DLL} VERBATIM)
add_custom_target(zelmora_webview2_loader ALL DEPENDS ${CMAKE_BINARY_DIR}/WebView2Loader.dll)

# Resources: icon group 32512, the version resource (from the project's version) and the manifest.
set(ZELMORA_ICON ${CMAKE_SOURCE_DIR}/icons/icon.ico)
set(ZELMORA_MANIFEST ${CMAKE_SOURCE_DIR}/src/launcher/windows/program.manifest)
configure_file(src/launcher/windows/resources.rc.in ${CMAKE_BINARY_DIR}/generated/resources.rc @ONLY)

file(GLOB LAUNCHER_SOURCES CONFIGURE_DEPENDS src/launcher/*.cpp src/launcher/windows/*.cpp)

# One program: the launcher, the host and the shell, with the given browser view.
function(zelmora_windows_program name view_target)
  add_executable(${name} WIN32 ${LAUNCHER_SOURCES} ${CMAKE_BINARY_DIR}/generated/resources.rc
                 $<TARGET_OBJECTS:zelmora_app> $<TARGET_OBJECTS:${view_target}>)
  target_link_libraries(${name} PRIVATE zelmora_shell_windows)
  target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${view_target},INCLUDE_DIRECTORIES>)
  # Only system DLLs at run time; the main thread's stack reservation is 2 MiB.
  target_link_options(${name} PRIVATE -static -Wl,--stack,0x200000 -Wl,--gc-sections)
  set_source_files_properties(${CMAKE_BINARY_DIR}/generated/resources.rc PROPERTIES
                              OBJECT_DEPENDS "${ZELMORA_ICON};${ZELMORA_MANIFEST}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

zelmora_windows_program(RadioZelmora zelmora_webview2)
# The engine binding's SHCreateMemStream and FOLDERID_LocalAppData (the program takes the binding's
# objects, not its links).
target_link_libraries(RadioZelmora PRIVATE shlwapi uuid)
