#pragma once
// An RGBA image as a Win32 icon with its alpha channel, for the tray and window icons.
#include "context/image.hpp"
#include "shell/result.hpp"
#include "shell/windows/win_handle.hpp"

namespace shell::windows {

// Fails for an empty image or one whose pixel data does not match its size.
Result<UniqueIcon> icon_from_image(const context::RgbaImage& image);

}  // namespace shell::windows
