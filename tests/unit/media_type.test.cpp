/*
 * Checks how a media type is chosen from a file's leading bytes, from its path, and from both
 * together. The signature lookup gives no value for content it does not recognise, while the
 * extension lookup falls back to text/html. The combined function tries the signature first and
 * the extension second, except that an "svg" extension wins over both. The helpers build just
 * enough of each format to be recognised, not complete files.
 */
#include "context/media_type.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;
using context::media_type_for;
using context::media_type_from_extension;
using context::media_type_from_signature;

// Copies as many bytes as the view holds. Literals with a NUL inside need the sv suffix at the
// call, or the view would end at the first NUL.
std::vector<std::uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> at_offset(std::size_t offset, std::string_view magic)
{
    // Zeros stand in front of the magic and 16 more follow it, so it does not sit at the very end:
    // for tar that makes 257 + 6 + 16 = 279 bytes.
    std::vector<std::uint8_t> content(offset, 0);
    content.insert(content.end(), magic.begin(), magic.end());
    content.resize(content.size() + 16, 0);
    return content;
}

// A ZIP whose first local entry has the given name and (stored) data.
std::vector<std::uint8_t> zip_with(std::string_view name, std::string_view data = {})
{
    std::string header("PK\3\4", 4);
    // Fills the fixed fields from the version to the sizes with zeros. Compression method 0 means
    // stored, which is why the data can follow as plain text.
    header += std::string(22, '\0');
    // Low byte of the little-endian name length, with the high byte zero after it, so names must
    // stay under 256 bytes. "word/document.xml" gives 17.
    header += static_cast<char>(name.size());
    header += '\0';
    // An extra-field length of zero completes the header at 4 + 22 + 2 + 2 = 30 bytes. The name
    // starts at offset 30 and the data right behind it; for "mimetype" that is offset 38.
    header += std::string(2, '\0');
    return bytes(header + std::string(name) + std::string(data));
}

// The name only labels a failed check; it is not passed to the code under test.
struct SignatureCase {
    const char* name;
    std::vector<std::uint8_t> content;
    const char* media_type;
};

TEST(MediaType, RecognisesFileSignatures)
{
    // Several rows share their first bytes and differ later. RIFF files are told apart by the four
    // letters at offset 8, and webm and matroska by the document type after the common 1A 45 DF
    // A3. An MP4 whose first box is 256 bytes long starts with 00 00 01 00, just like an icon, so
    // those four bytes alone cannot settle it. Some literals are split because a hex escape takes
    // every hex digit that follows: "\x1Cftyp" would swallow the "f".
    const std::vector<SignatureCase> cases{
        {"png", bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"sv), "image/png"},
        {"jpeg", bytes("\xFF\xD8\xFF\xE0\0\x10JFIF"sv), "image/jpeg"},
        {"gif87", bytes("GIF87a\x01\0"sv), "image/gif"},
        {"gif89", bytes("GIF89a\x01\0"sv), "image/gif"},
        {"webp", bytes("RIFF\x24\0\0\0WEBPVP8 "sv), "image/webp"},
        {"bmp", bytes("BM\x3A\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0"sv), "image/bmp"},
        {"ico", bytes("\0\0\1\0\1\0\x10\x10\0\0"sv), "image/vnd.microsoft.icon"},
        {"tiff", bytes("II*\0\x08\0\0\0"sv), "image/tiff"},
        {"avif", bytes("\0\0\0\x1C" "ftypavif\0\0\0\0"sv), "image/avif"},
        {"pdf", bytes("%PDF-1.7\n"), "application/pdf"},
        {"zip", zip_with("readme.txt", "hello"), "application/zip"},
        {"empty zip", bytes("PK\5\6\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"sv), "application/zip"},
        {"docx", zip_with("word/document.xml"), "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xlsx", zip_with("xl/workbook.xml"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"odt", zip_with("mimetype", "application/vnd.oasis.opendocument.text"), "application/vnd.oasis.opendocument.text"},
        {"ole2", bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0"sv), "application/x-ole-storage"},
        {"gzip", bytes("\x1F\x8B\x08\0\0\0\0\0"sv), "application/gzip"},
        {"bzip2", bytes("BZh91AY&SY\0\0"sv), "application/x-bzip2"},
        {"xz", bytes("\xFD" "7zXZ\0\0\x04"sv), "application/x-xz"},
        {"7z", bytes("7z\xBC\xAF\x27\x1C\0\x04"sv), "application/x-7z-compressed"},
        {"tar", at_offset(257, "ustar\0"sv), "application/x-tar"},
        {"woff", bytes("wOFF\0\1\0\0"sv), "font/woff"},
        {"woff2", bytes("wOF2\0\1\0\0"sv), "font/woff2"},
        {"ttf", bytes("\0\1\0\0\0\x0F\0\x80"sv), "font/ttf"},
        {"otf", bytes("OTTO\0\x0B\0\x80"sv), "font/otf"},
        {"mp3 with ID3", bytes("ID3\x04\0\0\0\0\0\0"sv), "audio/mpeg"},
        {"mp3 frame", bytes("\xFF\xFB\x90\x64\0"sv), "audio/mpeg"},
        {"mpeg-2 frame", bytes("\xFF\xF3\x48\xC4\0"sv), "audio/mpeg"},
        {"aac adts", bytes("\xFF\xF1\x50\x80\0"sv), "audio/aac"},
        {"ogg", bytes("OggS\0\x02\0\0"sv), "audio/ogg"},
        {"wav", bytes("RIFF\x24\0\0\0WAVEfmt "sv), "audio/wav"},
        {"flac", bytes("fLaC\0\0\0\x22"sv), "audio/flac"},
        {"m4a", bytes("\0\0\0\x20" "ftypM4A \0\0\0\0"sv), "audio/mp4"},
        {"mp4", bytes("\0\0\0\x18" "ftypisom\0\0\x02\0"sv), "video/mp4"},
        {"mp4 with a 256-byte first box", bytes("\0\0\1\0" "ftypmp42\0\0\0\0"sv), "video/mp4"},
        {"quicktime", bytes("\0\0\0\x14" "ftypqt  \0\0\0\0"sv), "video/quicktime"},
        {"webm", bytes("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"sv), "video/webm"},
        {"matroska", bytes("\x1A\x45\xDF\xA3\xA3\x42\x86\x81\x01\x42\x82\x88matroska"sv), "video/x-matroska"},
        {"avi", bytes("RIFF\x24\0\0\0" "AVI LIST"sv), "video/x-msvideo"},
        {"elf", bytes("\x7F" "ELF\x02\x01\x01\0"sv), "application/x-elf"},
        {"pe", bytes("MZ\x90\0\x03\0"sv), "application/vnd.microsoft.portable-executable"},
        {"wasm", bytes("\0asm\1\0\0\0"sv), "application/wasm"},
        {"sqlite", bytes("SQLite format 3\0\x10\0"sv), "application/vnd.sqlite3"},
        {"xml", bytes("<?xml version=\"1.0\"?><a/>"), "application/xml"},
        {"xml with BOM", bytes("\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>"), "application/xml"},
        {"shell script", bytes("#!/bin/sh\necho hi\n"), "text/x-shellscript"},
        {"amr is not a script", bytes("#!AMR\n\x3C"sv), "audio/amr"},
    };
    for (const auto& c : cases) EXPECT_EQ(media_type_from_signature(c.content), c.media_type) << c.name;
}

TEST(MediaType, TextAndNearMissesHaveNoSignature)
{
    // Most rows begin like a known format and then miss one requirement. The PNG row has 6 of the
    // 8 signature bytes, the TTF and ICO rows have a count of zero at offset 4, and "BZh" is
    // followed by a space where bzip2 has a block-size digit. "BMX" is long enough to show that
    // the letters "BM" do not make a bitmap, however much text follows.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases{
        {"html", bytes("<!doctype html><html><body>")},
        {"upper-case html", bytes("<!DOCTYPE html>")},
        {"css", bytes("body { color: red }")},
        {"plain text starting like BMP", bytes("BMX is a bicycle sport and more than eighteen bytes long")},
        {"empty", {}},
        {"png cut short", bytes("\x89PNG\r\n")},
        {"riff of another kind", bytes("RIFF\x24\0\0\0ACON"sv)},
        {"ttf without tables", bytes("\0\1\0\0\0\0"sv)},
        {"ico without images", bytes("\0\0\1\0\0\0"sv)},
        {"bzip2 name only", bytes("BZh is just text here")},
    };
    // No value, as opposed to a default type, is what lets the caller go on to the extension.
    for (const auto& [name, content] : cases) EXPECT_EQ(media_type_from_signature(content), std::nullopt) << name;
}

TEST(MediaType, ExtensionTable)
{
    // Only the text after the last "." counts, and its case matters: "/archive.tar.json" is looked
    // up as "json", while "CSS" is unknown. Types such as png and wasm are not in the table, since
    // their signatures identify them, so here they get the text/html fallback just like a path
    // without an extension.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"/a.css", "text/css"},
        {"/a.less", "text/css"},
        {"/a.sass", "text/css"},
        {"/a.styl", "text/css"},
        {"/a.csv", "text/csv"},
        {"/a.ico", "image/vnd.microsoft.icon"},
        {"/a.js", "text/javascript"},
        {"/a.mjs", "text/javascript"},
        {"/a.json", "application/json"},
        {"/a.jsonld", "application/ld+json"},
        {"/a.mp4", "video/mp4"},
        {"/a.bin", "application/octet-stream"},
        {"/a.rtf", "application/rtf"},
        {"/a.svg", "image/svg+xml"},
        {"/a.txt", "text/plain"},
        {"/a.html", "text/html"},
        {"/a.png", "text/html"},
        {"/a.wasm", "text/html"},
        {"/a.CSS", "text/html"},
        {"/player", "text/html"},
        {"", "text/html"},
        {"/a.", "text/html"},
        {"/styles.css/extra", "text/html"},  // the text after the last "." is "css/extra"
        {"/dir.v2/app.js", "text/javascript"},
        {"/archive.tar.json", "application/json"},
    };
    for (const auto& [path, media_type] : cases) EXPECT_EQ(media_type_from_extension(path), media_type) << path;
}

TEST(MediaType, SignatureBeforeExtensionExceptForSvg)
{
    const auto png = bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"sv);
    const auto svg = bytes("<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    const auto html = bytes("<!doctype html><p>hi");

    EXPECT_EQ(media_type_for(png, "/logo.png"), "image/png");
    EXPECT_EQ(media_type_for(png, "/logo.txt"), "image/png");
    // The extension is looked at before the bytes here, so even a PNG is labelled as SVG.
    EXPECT_EQ(media_type_for(png, "/logo.svg"), "image/svg+xml");
    EXPECT_EQ(media_type_for(svg, "/icon.svg"), "image/svg+xml");
    EXPECT_EQ(media_type_for(svg, "/icon.xml"), "application/xml");
    // The extension has to be exactly "svg"; "svgz" leaves the decision to the XML signature.
    EXPECT_EQ(media_type_for(svg, "/icon.svgz"), "application/xml");
    EXPECT_EQ(media_type_for(html, "/index.html"), "text/html");
    // This is the start page answering for a missing image: HTML has no signature and "png" is not
    // in the extension table, so the fallback gives the right type.
    EXPECT_EQ(media_type_for(html, "/missing.png"), "text/html");
    // With no signature to contradict it, a known extension decides even when the content is HTML.
    EXPECT_EQ(media_type_for(html, "/app.js"), "text/javascript");
    EXPECT_EQ(media_type_for(html, ""), "text/html");
}

}  // namespace
