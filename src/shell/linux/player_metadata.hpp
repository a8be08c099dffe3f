#pragma once
// The media player's Metadata property: the station's one endless track, its title and picture.
#include <glib.h>

#include <string_view>

namespace shell::linux_shell {

// A new floating a{sv}. The title comes from the page, which can hand over bytes that are not UTF-8
// (a lone UTF-16 surrogate arrives so); a D-Bus string must be UTF-8, so each ill-formed part is
// shown as U+FFFD. No artUrl when `art_url` is empty.
GVariant* player_metadata(const char* track_id, std::string_view title, std::string_view art_url);

}  // namespace shell::linux_shell
