#pragma once
// What the user sees when no WebView2 runtime is available to them.
namespace shell::windows {

// The "Error" task dialog with the download link; returns when the user has closed it.
void show_missing_runtime_dialog();

}  // namespace shell::windows
