/*
 * Picks a media type by trying an ordered table of byte signatures and taking the first match,
 * then, if none matches, by looking up the requested path's extension in a second table. The
 * signature tests lean on at(), which checks the length itself, so short or empty content just
 * fails to match. media_type_for joins the two lookups. Both tables are compile-time constants, so
 * calls share no changing state, and the returned views point at string literals that outlive the
 * content.
 */
#include "context/media_type.hpp"

#include <algorithm>
#include <array>

namespace context {
namespace {

using namespace std::string_view_literals;
using Bytes = std::span<const std::uint8_t>;

// Content too short to hold magic at offset is a mismatch, not an error. A magic containing a NUL
// needs the sv suffix: "II*\0"sv is four bytes, while the plain literal would end at the NUL and
// compare only three.
bool at(Bytes content, std::size_t offset, std::string_view magic)
{
    // The size test must come first, since std::equal reads magic.size() bytes unchecked. The cast
    // matters where char is signed: '\x89' would otherwise compare as -119 against 137.
    return content.size() >= offset + magic.size() &&
           std::equal(magic.begin(), magic.end(), content.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// Little-endian, so 28 00 00 00 reads as 40. Does no bounds check: the caller must make sure that
// four bytes exist at offset.
std::uint32_t le32(Bytes content, std::size_t offset)
{
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the
    // sign bit of int.
    return std::uint32_t(content[offset]) | std::uint32_t(content[offset + 1]) << 8 |
           std::uint32_t(content[offset + 2]) << 16 | std::uint32_t(content[offset + 3]) << 24;
}

bool contains_within(Bytes content, std::size_t limit, std::string_view needle)
{
    const auto head = content.first(std::min(content.size(), limit));
    return !std::ranges::search(head, needle, {}, {}, [](char c) { return static_cast<std::uint8_t>(c); }).empty();
}

// "BM" alone is too common at the start of text; the DIB header that follows has one of a few sizes.
bool is_bmp(Bytes c)
{
    // 18 bytes are the 14 before the DIB header plus the 4 of its size field, which le32 reads
    // unchecked.
    if (!at(c, 0, "BM") || c.size() < 18) return false;
    const std::uint32_t dib = le32(c, 14);
    return dib == 12 || dib == 40 || dib == 52 || dib == 56 || dib == 64 || dib == 108 || dib == 124;
}

// An MPEG audio frame header without an ID3 tag: 11 sync bits, then no reserved field values.
bool is_mpeg_audio_frame(Bytes c)
{
    if (c.size() < 3 || c[0] != 0xFF || (c[1] & 0xE0) != 0xE0) return false;
    // FF FB 90 gives version 3, layer 1, bitrate 9 and sample rate 0, so it matches; FF F1 has
    // layer 0 and is left to is_adts.
    const int version = (c[1] >> 3) & 3, layer = (c[1] >> 1) & 3;
    const int bitrate = c[2] >> 4, sample_rate = (c[2] >> 2) & 3;
    return version != 1 && layer != 0 && bitrate != 15 && sample_rate != 3;
}

// AAC in ADTS frames shares the sync word with MPEG audio but has layer 0.
bool is_adts(Bytes c)
{
    // 0xF6 keeps the sync and layer bits and ignores bits 3 and 0, so F0, F1, F8 and F9 pass as
    // the second byte.
    return c.size() >= 2 && c[0] == 0xFF && (c[1] & 0xF6) == 0xF0;
}

// The four bytes before "ftyp" are the box's size and are not looked at. Without a prefix any
// brand passes, which makes the video/mp4 row a catch-all that must follow the branded ones.
bool is_ftyp(Bytes c, std::string_view brand_prefix = {})
{
    return at(c, 4, "ftyp") && at(c, 8, brand_prefix);
}

// Matroska and WebM share this header, so the WebM row also looks for its name in the first 64
// bytes and has to precede the Matroska one.
bool is_ebml(Bytes c)
{
    return at(c, 0, "\x1A\x45\xDF\xA3");
}

bool is_zip(Bytes c)
{
    // An archive without entries starts with its end record, PK\5\6. The last byte is written \x08
    // because 8 is not an octal digit.
    return at(c, 0, "PK\3\4") || at(c, 0, "PK\5\6") || at(c, 0, "PK\7\x08");
}

// Office Open XML packages are ZIP files told apart by the folder their main part lives in.
bool zip_has_folder(Bytes c, std::string_view folder)
{
    if (!at(c, 0, "PK\3\4")) return false;
    // Caps the search for headers at 64 KiB, so a large plain ZIP is not scanned to its end once
    // for each of the three Office rows.
    const std::size_t limit = std::min<std::size_t>(c.size(), 64 * 1024);
    // 30 is the fixed part of a local file header, so the bound keeps the name length at 26 and 27
    // readable. Stepping byte by byte finds later headers without using the sizes stored in
    // earlier ones.
    for (std::size_t i = 0; i + 30 <= limit; ++i) {
        if (!at(c, i, "PK\3\4")) continue;
        const std::size_t name_length = c[i + 26] | std::size_t(c[i + 27]) << 8;
        // The length check keeps bytes after a shorter name from counting: a 4-byte name "word"
        // cannot match "word/", whatever follows it.
        if (name_length >= folder.size() && at(c, i + 30, folder)) return true;
    }
    // The content may still be a ZIP; the later application/zip row picks it up.
    return false;
}

// OpenDocument and EPUB store their type uncompressed as the first entry, "mimetype".
bool zip_declares(Bytes c, std::string_view media_type)
{
    // The entry's name starts at 30 and takes 8 bytes, so its content is at 38, provided the
    // header has no extra field.
    return at(c, 0, "PK\3\4") && at(c, 30, "mimetype") && at(c, 38, media_type);
}

bool is_bzip2(Bytes c)
{
    // The size test comes before c[3], the block size digit, is read. After the digit stands a
    // block's marker or, when the compressed input was empty, the end-of-stream marker.
    return at(c, 0, "BZh") && c.size() >= 10 && c[3] >= '1' && c[3] <= '9' &&
           (at(c, 4, "\x31\x41\x59\x26\x53\x59") || at(c, 4, "\x17\x72\x45\x38\x50\x90"));
}

// One row of the table. The matcher may be called with content of any length, so it has to check
// the size before indexing.
struct Signature {
    std::string_view media_type;
    bool (*matches)(Bytes);
};

// Order matters where one format is a special case of another (RIFF, ZIP, ftyp, "#!").
constexpr std::array Signatures{
    // images
    Signature{"image/png", [](Bytes c) { return at(c, 0, "\x89PNG\r\n\x1A\n"); }},
    Signature{"image/jpeg", [](Bytes c) { return at(c, 0, "\xFF\xD8\xFF"); }},
    Signature{"image/gif", [](Bytes c) { return at(c, 0, "GIF87a") || at(c, 0, "GIF89a"); }},
    Signature{"image/webp", [](Bytes c) { return at(c, 0, "RIFF") && at(c, 8, "WEBP"); }},
    Signature{"image/bmp", is_bmp},
    Signature{"image/tiff", [](Bytes c) { return at(c, 0, "II*\0"sv) || at(c, 0, "MM\0*"sv); }},
    Signature{"image/vnd.adobe.photoshop", [](Bytes c) { return at(c, 0, "8BPS"); }},
    Signature{"image/avif", [](Bytes c) { return is_ftyp(c, "avif") || is_ftyp(c, "avis"); }},
    Signature{"image/heic", [](Bytes c) { return is_ftyp(c, "heic") || is_ftyp(c, "heix") || is_ftyp(c, "mif1"); }},
    // audio
    Signature{"audio/mpeg", [](Bytes c) { return at(c, 0, "ID3") || is_mpeg_audio_frame(c); }},
    Signature{"audio/aac", is_adts},
    Signature{"audio/ogg", [](Bytes c) { return at(c, 0, "OggS"); }},
    Signature{"audio/wav", [](Bytes c) { return at(c, 0, "RIFF") && at(c, 8, "WAVE"); }},
    Signature{"audio/flac", [](Bytes c) { return at(c, 0, "fLaC"); }},
    Signature{"audio/aiff", [](Bytes c) { return at(c, 0, "FORM") && (at(c, 8, "AIFF") || at(c, 8, "AIFC")); }},
    Signature{"audio/midi", [](Bytes c) { return at(c, 0, "MThd"); }},
    Signature{"audio/amr", [](Bytes c) { return at(c, 0, "#!AMR\n"); }},
    Signature{"audio/mp4", [](Bytes c) { return is_ftyp(c, "M4A ") || is_ftyp(c, "M4B "); }},
    // video
    Signature{"video/quicktime", [](Bytes c) { return is_ftyp(c, "qt  "); }},
    Signature{"video/3gpp", [](Bytes c) { return is_ftyp(c, "3gp"); }},
    Signature{"video/mp4", [](Bytes c) { return is_ftyp(c); }},
    Signature{"video/webm", [](Bytes c) { return is_ebml(c) && contains_within(c, 64, "webm"); }},
    Signature{"video/x-matroska", is_ebml},
    Signature{"video/x-msvideo", [](Bytes c) { return at(c, 0, "RIFF") && at(c, 8, "AVI "); }},
    Signature{"video/x-flv", [](Bytes c) { return at(c, 0, "FLV\x01"); }},
    Signature{"video/mpeg", [](Bytes c) { return at(c, 0, "\0\0\1\xBA"sv) || at(c, 0, "\0\0\1\xB3"sv); }},
    // after ftyp: a first box of 256 bytes also starts with 00 00 01 00
    Signature{"image/vnd.microsoft.icon", [](Bytes c) { return at(c, 0, "\0\0\1\0"sv) && c.size() >= 6 && (c[4] | c[5]) != 0; }},
    // fonts
    Signature{"font/woff", [](Bytes c) { return at(c, 0, "wOFF"); }},
    Signature{"font/woff2", [](Bytes c) { return at(c, 0, "wOF2"); }},
    Signature{"font/ttf", [](Bytes c) { return at(c, 0, "\0\1\0\0"sv) && c.size() >= 6 && (c[4] | c[5]) != 0; }},
    Signature{"font/otf", [](Bytes c) { return at(c, 0, "OTTO"); }},
    Signature{"font/collection", [](Bytes c) { return at(c, 0, "ttcf"); }},
    // office documents, before plain ZIP
    Signature{"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
              [](Bytes c) { return zip_has_folder(c, "word/"); }},
    Signature{"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
              [](Bytes c) { return zip_has_folder(c, "xl/"); }},
    Signature{"application/vnd.openxmlformats-officedocument.presentationml.presentation",
              [](Bytes c) { return zip_has_folder(c, "ppt/"); }},
    Signature{"application/vnd.oasis.opendocument.text",
              [](Bytes c) { return zip_declares(c, "application/vnd.oasis.opendocument.text"); }},
    Signature{"application/vnd.oasis.opendocument.spreadsheet",
              [](Bytes c) { return zip_declares(c, "application/vnd.oasis.opendocument.spreadsheet"); }},
    Signature{"application/vnd.oasis.opendocument.presentation",
              [](Bytes c) { return zip_declares(c, "application/vnd.oasis.opendocument.presentation"); }},
    Signature{"application/epub+zip", [](Bytes c) { return zip_declares(c, "application/epub+zip"); }},
    Signature{"application/x-ole-storage", [](Bytes c) { return at(c, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"); }},
    Signature{"application/rtf", [](Bytes c) { return at(c, 0, "{\\rtf"); }},
    Signature{"application/pdf", [](Bytes c) { return at(c, 0, "%PDF-"); }},
    Signature{"application/postscript", [](Bytes c) { return at(c, 0, "%!PS"); }},
    // archives
    Signature{"application/zip", is_zip},
    Signature{"application/gzip", [](Bytes c) { return at(c, 0, "\x1F\x8B\x08"); }},
    Signature{"application/x-bzip2", is_bzip2},
    Signature{"application/x-xz", [](Bytes c) { return at(c, 0, "\xFD" "7zXZ\0"sv); }},
    Signature{"application/zstd", [](Bytes c) { return at(c, 0, "\x28\xB5\x2F\xFD"); }},
    Signature{"application/x-7z-compressed", [](Bytes c) { return at(c, 0, "7z\xBC\xAF\x27\x1C"); }},
    Signature{"application/vnd.rar", [](Bytes c) { return at(c, 0, "Rar!\x1A\x07"); }},
    Signature{"application/x-tar", [](Bytes c) { return at(c, 257, "ustar"); }},
    Signature{"application/vnd.ms-cab-compressed", [](Bytes c) { return at(c, 0, "MSCF\0\0\0\0"sv); }},
    Signature{"application/vnd.debian.binary-package", [](Bytes c) { return at(c, 0, "!<arch>\ndebian-binary"); }},
    Signature{"application/x-archive", [](Bytes c) { return at(c, 0, "!<arch>\n"); }},
    Signature{"application/x-rpm", [](Bytes c) { return at(c, 0, "\xED\xAB\xEE\xDB"); }},
    // executables
    Signature{"application/x-elf", [](Bytes c) { return at(c, 0, "\x7F" "ELF"); }},
    Signature{"application/vnd.microsoft.portable-executable", [](Bytes c) { return at(c, 0, "MZ"); }},
    Signature{"application/x-mach-binary",
              [](Bytes c) {
                  return at(c, 0, "\xFE\xED\xFA\xCE") || at(c, 0, "\xFE\xED\xFA\xCF") ||
                         at(c, 0, "\xCE\xFA\xED\xFE") || at(c, 0, "\xCF\xFA\xED\xFE");
              }},
    Signature{"application/wasm", [](Bytes c) { return at(c, 0, "\0asm"sv); }},
    // other
    Signature{"application/vnd.sqlite3", [](Bytes c) { return at(c, 0, "SQLite format 3\0"sv); }},
    Signature{"application/xml", [](Bytes c) { return at(c, 0, "<?xml") || at(c, 0, "\xEF\xBB\xBF<?xml"); }},
    Signature{"text/x-shellscript", [](Bytes c) { return at(c, 0, "#!"); }},
};

// The key has no dot and is compared exactly, letter case included.
struct Extension {
    std::string_view extension;
    std::string_view media_type;
};

constexpr std::array Extensions{
    Extension{"css", "text/css"},
    Extension{"less", "text/css"},
    Extension{"sass", "text/css"},
    Extension{"styl", "text/css"},
    Extension{"csv", "text/csv"},
    Extension{"ico", "image/vnd.microsoft.icon"},
    Extension{"js", "text/javascript"},
    Extension{"mjs", "text/javascript"},
    Extension{"json", "application/json"},
    Extension{"jsonld", "application/ld+json"},
    Extension{"mp4", "video/mp4"},
    Extension{"bin", "application/octet-stream"},
    Extension{"rtf", "application/rtf"},
    Extension{"svg", "image/svg+xml"},
    Extension{"txt", "text/plain"},
};

}  // namespace

// Returns the first match in table order, so a new special case must go before its general form.
// Empty content matches no row.
std::optional<std::string_view> media_type_from_signature(std::span<const std::uint8_t> content)
{
    for (const Signature& signature : Signatures)
        if (signature.matches(content)) return signature.media_type;
    return std::nullopt;
}

std::string_view media_type_from_extension(std::string_view path)
{
    // The last dot of the whole path counts, not that of its last component: "/v1.2/about" yields
    // "2/about", which no row has, so the answer is text/html.
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return "text/html";
    const std::string_view extension = path.substr(dot + 1);
    for (const Extension& entry : Extensions)
        if (entry.extension == extension) return entry.media_type;
    return "text/html";
}

std::string_view media_type_for(std::span<const std::uint8_t> content, std::string_view requested_path)
{
    if (!requested_path.ends_with(".svg")) {
        const auto sniffed = media_type_from_signature(content);
        if (sniffed && *sniffed != "text/plain") return *sniffed;
    }
    // HTML, CSS, JavaScript and JSON have no signature row, so for them the decision falls to the
    // path.
    return media_type_from_extension(requested_path);
}

}  // namespace context
