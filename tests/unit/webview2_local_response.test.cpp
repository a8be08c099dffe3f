// The local origin's answer as WebView2 takes it: headers as lines, and a reason phrase.
#include <gtest/gtest.h>

#include "shell/windows/encodings/local_origin_address.hpp"
#include "shell/windows/encodings/web_resource_response.hpp"

namespace {

using shell::windows::reason_phrase;
using shell::windows::response_header_lines;

TEST(WebView2LocalResponse, ContentTypeFirstThenTheAnswersHeaders)
{
    const std::string origin(shell::windows::LocalOrigin);
    EXPECT_EQ(response_header_lines("text/html", {{"Access-Control-Allow-Origin", origin}}),
              "Content-Type: text/html\nAccess-Control-Allow-Origin: http://nest.localhost");
    EXPECT_EQ(response_header_lines("image/png", {}), "Content-Type: image/png");
}

TEST(WebView2LocalResponse, LineBreaksCannotAddHeaders)
{
    EXPECT_EQ(response_header_lines("text/html\r\nSet-Cookie: a=b", {{"X-A\n", "1\r\nX-B: 2"}}),
              "Content-Type: text/htmlSet-Cookie: a=b\nX-A: 1X-B: 2");
}

TEST(WebView2LocalResponse, ReasonPhrases)
{
    EXPECT_EQ(reason_phrase(200), "OK");
    EXPECT_EQ(reason_phrase(500), "Internal Server Error");
    EXPECT_EQ(reason_phrase(418), "");
}

}  // namespace
