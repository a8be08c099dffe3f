#pragma once
// The WebView2 SDK's interfaces, with the IIDs that __uuidof needs under mingw-w64 (generated from
// the SDK's header by the build, since the SDK ships them in an MSVC library).
#include <WebView2.h>
#include <objbase.h>
#include <webview2_uuids.h>

#include "shell/windows/win32.hpp"
