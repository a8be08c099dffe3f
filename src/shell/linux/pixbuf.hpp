#pragma once
// Our RGBA images and GdkPixbuf, both ways: the window and tray icons go in, the decoded icon
// resource comes out.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <optional>

#include "context/image.hpp"
#include "shell/linux/glib_handle.hpp"

namespace shell::linux_shell {

// A pixbuf with a copy of the pixels; empty when the image is empty or its size does not match.
GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const context::RgbaImage& image);

// The pixels of an 8-bit pixbuf, made fully opaque where it has no alpha channel.
std::optional<context::RgbaImage> rgba_from_pixbuf(GdkPixbuf* pixbuf);

}  // namespace shell::linux_shell
