/*
 * Feeds request URIs to serve_local_request and checks the status, body, media type and headers
 * that come back. The expected path through the code is percent-decoding, a UTF-8 check, a lookup
 * with its fallbacks and finally the start page; status 500 is left for paths that are not UTF-8,
 * entries that cannot be decoded and bundles with no start page to fall back on. Tests on the
 * fixture class share one set of entries, built anew for each test. The failure tests build their
 * own bundles, since they need a damaged or a missing entry.
 */
#include "context/local_origin.hpp"
#include "shell/windows/encodings/local_origin_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bundle_fixture.hpp"

namespace {

using namespace std::string_view_literals;
using context::LocalRequest;
using context::LocalResponse;
using context::serve_local_request;

const std::string StartPage = "<!doctype html><title>start</title><img src=\"logo.png\">";
// The sv suffix keeps the bytes after the first NUL. Built from a plain literal, the string would
// end after the 8-byte PNG signature instead of holding all 26 bytes.
const std::string Logo("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\xF0\0\0\0\xF0\x08\x06"sv);
const std::string Svg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>";

// Compared as a whole list, so an additional header in a response fails the tests as well as a
// missing one.
const std::vector<std::pair<std::string, std::string>> AllowOrigin{
    {"Access-Control-Allow-Origin", "nest://localhost"}};

// Shares its name with the constants in context and shell::windows, so the tests have to qualify
// those.
class LocalOrigin : public testing::Test {
protected:
    // The names are chosen to collide or nearly so: "guide" exists both as a page and as a folder,
    // "docs" only as a folder, and three names hold a literal "%" that decoding must leave intact.
    fixture::Bundle files{
        {"/index.html", StartPage},
        {"/logo.png", Logo},
        {"/guide.html", "guide page"},
        {"/guide/index.html", "guide folder"},
        {"/docs/index.html", "docs folder"},
        {"/a b.txt", "spaced"},
        {"/\xC3\xA9.txt", "accented"},
        {"/100%.txt", "percent"},
        {"/odd%g1.txt", "odd"},
        {"/end%4", "end"},
        {"/icon.svg", Svg},
        {"/data.xml", Svg},
    };

    LocalResponse get(std::string uri) const { return serve_local_request(files.bundle(), {std::move(uri), {}}); }
};

struct Case {
    std::string uri;
    std::string body;
    const char* media_type;
};

TEST_F(LocalOrigin, AnswersFromTheBundle)
{
    // Each URI is decoded once: "/100%25.txt" becomes "/100%.txt", which is an entry, and the
    // remaining "%." is not decoded again. "/guide/" loses its trailing slash before the fallbacks
    // run, so "/guide.html" answers ahead of "/guide/index.html". "/missing.css" gets the start
    // page's body, but that body has no file signature, so the extension makes it text/css.
    const std::vector<Case> cases{
        {"nest://localhost/", StartPage, "text/html"},
        {"nest://localhost", StartPage, "text/html"},
        {std::string(context::LocalOrigin) + "/index.html", StartPage, "text/html"},
        {std::string(shell::windows::LocalStartAddress), StartPage, "text/html"},
        {"http://nest.localhost/logo.png", Logo, "image/png"},
        {"nest://localhost/logo.png", Logo, "image/png"},
        // no entry of its own: the start page, never a 404
        {"nest://localhost/player", StartPage, "text/html"},
        {"nest://localhost/missing.png", StartPage, "text/html"},
        {"nest://localhost/docs/missing", StartPage, "text/html"},
        // the type follows the requested path, not the entry that answered
        {"nest://localhost/missing.css", StartPage, "text/css"},
        // queries and fragments play no part
        {"nest://localhost/index.html?x=1#top", StartPage, "text/html"},
        {"nest://localhost/logo.png?v=2", Logo, "image/png"},
        {"nest://localhost/logo.png#a?b", Logo, "image/png"},
        {"nest://localhost/?page=logo.png", StartPage, "text/html"},
        // separators
        {"nest://localhost/logo.png/", Logo, "image/png"},
        {"nest://localhost//logo.png", Logo, "image/png"},
        {"nest://localhost/docs//index.html", "docs folder", "text/html"},
        // fallback order: path, path.html, path/index.html
        {"nest://localhost/index", StartPage, "text/html"},
        {"nest://localhost/guide", "guide page", "text/html"},
        {"nest://localhost/guide/", "guide page", "text/html"},
        {"nest://localhost/docs", "docs folder", "text/html"},
        // percent-decoding, before the path is split
        {"nest://localhost/a%20b.txt", "spaced", "text/plain"},
        {"nest://localhost/%C3%A9.txt", "accented", "text/plain"},
        {"nest://localhost/%6c%6F%67%6f.png", Logo, "image/png"},
        {"nest://localhost/logo%2Epng", Logo, "image/png"},
        {"nest://localhost/docs%2Findex.html", "docs folder", "text/html"},
        {"nest://localhost/logo.png%2F", Logo, "image/png"},
        // a "%" without two hex digits stays as it is
        {"nest://localhost/100%.txt", "percent", "text/plain"},
        {"nest://localhost/100%25.txt", "percent", "text/plain"},
        {"nest://localhost/odd%g1.txt", "odd", "text/plain"},
        {"nest://localhost/end%4", "end", "text/html"},
        // ".." only ever forms a key that is not there
        {"nest://localhost/../logo.png", StartPage, "text/html"},
        {"nest://localhost/docs/../logo.png", StartPage, "text/html"},
        {"nest://localhost/%2E%2E/%2E%2E/etc/passwd", StartPage, "text/html"},
        {"nest://localhost/..", StartPage, "text/html"},
        {"nest://localhost/logo.png%00", StartPage, "text/html"},
        {"nest://localhost/%00", StartPage, "text/html"},
        // SVG is XML by its bytes; the path decides
        {"nest://localhost/icon.svg", Svg, "image/svg+xml"},
        {"nest://localhost/data.xml", Svg, "application/xml"},
    };
    for (const Case& c : cases) {
        const LocalResponse response = get(c.uri);
        EXPECT_EQ(response.status, 200) << c.uri;
        EXPECT_EQ(response.body, fixture::bytes(c.body)) << c.uri;
        EXPECT_EQ(response.media_type, c.media_type) << c.uri;
        EXPECT_EQ(response.headers, AllowOrigin) << c.uri;
    }
}

TEST_F(LocalOrigin, PathThatIsNotUtf8FailsWithStatus500)
{
    // One path for each way of breaking UTF-8: FF is no valid byte, C0 AE is an overlong ".", ED
    // A0 80 is the surrogate U+D800, E2 82 stops one byte short, and F4 90 80 80 is U+110000, just
    // past the last code point. None of them may fall back to the start page.
    for (const char* uri : {"nest://localhost/%FF", "nest://localhost/logo%C0%AE.png", "nest://localhost/%ED%A0%80",
                            "nest://localhost/%E2%82", "nest://localhost/%F4%90%80%80"}) {
        const LocalResponse response = get(uri);
        EXPECT_EQ(response.status, 500) << uri;
        EXPECT_EQ(response.headers, AllowOrigin) << uri;
        EXPECT_TRUE(response.body.empty()) << uri;
    }
}

// Each platform's engine reaches the bundle through its own origin; only that one may read the answer.
TEST_F(LocalOrigin, AllowsTheOriginTheRequestCameThrough)
{
    struct OriginCase {
        std::string origin;
        std::string uri;
        int status;
    };
    const std::string windows(shell::windows::LocalOrigin);
    // The %FF rows make sure a failure names the caller's origin as well; without that header the
    // page could not read the status of a cross-origin answer.
    const std::vector<OriginCase> cases{
        {std::string(context::LocalOrigin), "nest://localhost/logo.png", 200},
        {std::string(context::LocalOrigin), "nest://localhost/%FF", 500},
        {windows, windows + "/logo.png", 200},
        {windows, std::string(shell::windows::LocalStartAddress), 200},
        {windows, windows + "/%FF", 500},
    };
    for (const OriginCase& c : cases) {
        const LocalResponse response = serve_local_request(files.bundle(), {c.uri, {}, c.origin});
        EXPECT_EQ(response.status, c.status) << c.uri;
        const std::vector<std::pair<std::string, std::string>> allow{{"Access-Control-Allow-Origin", c.origin}};
        EXPECT_EQ(response.headers, allow) << c.uri;
    }
}

TEST(LocalOriginFailure, DamagedEntryFailsWithStatus500)
{
    fixture::Bundle files{{"/index.html", "<!doctype html>"}};
    // Stores the bytes as they are, so the entry is found but its content cannot be decompressed.
    files.add_stored("/broken.png", fixture::bytes("not a brotli stream"));

    const LocalResponse broken = serve_local_request(files.bundle(), {"nest://localhost/broken.png", {}});
    // An entry that exists but cannot be read is an error, unlike a missing one, which would have
    // got the start page and status 200.
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(broken.headers, AllowOrigin);
    // The damage stays with its entry: the same bundle still serves the others.
    EXPECT_EQ(serve_local_request(files.bundle(), {"nest://localhost/", {}}).status, 200);
}

TEST(LocalOriginFailure, BundleWithoutStartPageFailsWithStatus500)
{
    // An entry found directly does not need the start page, so the logo is still served; only the
    // paths that end at the fallback fail.
    fixture::Bundle files{{"/logo.png", Logo}};
    EXPECT_EQ(serve_local_request(files.bundle(), {"nest://localhost/logo.png", {}}).status, 200);
    for (const char* uri : {"nest://localhost/", "nest://localhost/player"}) {
        const LocalResponse response = serve_local_request(files.bundle(), {uri, {}});
        EXPECT_EQ(response.status, 500) << uri;
        EXPECT_EQ(response.headers, AllowOrigin) << uri;
    }
}

}  // namespace
