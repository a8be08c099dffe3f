#!/usr/bin/env bash
# Restores the WebView2 SDK (NuGet package Microsoft.Web.WebView2) with dotnet into .deps/ and
# prints the package's folder. Nothing of the SDK is committed; the Windows build passes the
# folder on as WEBVIEW2_SDK_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
version=1.0.3719.77
root="$PWD/.deps/webview2"
package="$root/packages/microsoft.web.webview2/$version"

if [ ! -f "$package/build/native/include/WebView2.h" ]; then
  mkdir -p "$root/project"
  cp cmake/webview2-sdk.csproj "$root/project/webview2-sdk.csproj"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
    dotnet restore "$root/project/webview2-sdk.csproj" -p:WebView2Version="$version" \
      --packages "$root/packages" >&2
fi
[ -f "$package/build/native/include/WebView2.h" ] || { echo "WebView2 SDK $version missing after restore" >&2; exit 1; }
echo "$package"
