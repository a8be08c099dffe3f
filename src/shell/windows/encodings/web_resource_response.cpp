#include "shell/windows/encodings/web_resource_response.hpp"

namespace shell::windows {
namespace {

void append_line(std::string& lines, std::string_view name, std::string_view value)
{
    if (!lines.empty()) lines += '\n';
    for (std::string_view part : {name, std::string_view(": "), value})
        for (const char c : part)
            if (c != '\r' && c != '\n') lines += c;
}

}  // namespace

std::string response_header_lines(std::string_view media_type,
                                  const std::vector<std::pair<std::string, std::string>>& headers)
{
    std::string lines;
    append_line(lines, "Content-Type", media_type);
    for (const auto& [name, value] : headers) append_line(lines, name, value);
    return lines;
}

std::string_view reason_phrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "";
    }
}

}  // namespace shell::windows
