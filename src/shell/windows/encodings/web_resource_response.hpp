#pragma once
// The texts of a local-origin answer as WebView2's CreateWebResourceResponse takes them. Pure
// functions, unit-tested on Linux.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::windows {

// "Content-Type: <media type>" and then each header, one a line ("\n"). Line breaks inside a name
// or value are dropped, so that no text can add a header of its own.
std::string response_header_lines(std::string_view media_type,
                                  const std::vector<std::pair<std::string, std::string>>& headers);

// The reason phrase of the statuses the local origin answers with; "" for any other.
std::string_view reason_phrase(int status);

}  // namespace shell::windows
