/*
 * Serves the interface files built into the executable from a table of entries and one compressed
 * blob. `read` drops the query and fragment, maps an empty path or "/" to "/index.html",
 * binary-searches the sorted entries, checks that the entry's slice lies inside the blob, inflates
 * it with zlib at exactly the recorded size, and pairs the bytes with a content type chosen by
 * extension. Any missing entry, out-of-range slice or failed inflate yields nullopt.
 */
#include "embedded_files.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <utility>

namespace qv {

namespace {

// Extensions are stored lowercase with their dot; only the request side is lowercased when
// comparing, so an entry added here in uppercase would never match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> k_content_types{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".png", "image/png"},
    {".webp", "image/webp"},
    {".svg", "image/svg+xml"},
    {".jpg", "image/jpeg"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".wasm", "application/wasm"},
    {".map", "application/json"},
    {".webmanifest", "application/manifest+json"},
}};

std::string_view strip_query(std::string_view path) {
    // Cuts at whichever of "?" or "#" comes first, e.g. "/index.html?x=1#y" becomes "/index.html".
    const auto cut = path.find_first_of("?#");
    return cut == std::string_view::npos ? path : path.substr(0, cut);
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // Only a dot after the last slash starts an extension: in "/dir.v2/file" the dot is at 4 and
    // the slash at 7, so the result is the default type.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const auto ext = path.substr(dot);
        for (const auto& [known, type] : k_content_types) {
            // Sizes are compared first so std::equal never reads past the shorter view; each
            // request character is lowercased, so ".CSS" matches ".css".
            if (known.size() == ext.size() && std::equal(known.begin(), known.end(), ext.begin(), [](char a, char b) {
                    return a == std::tolower(static_cast<unsigned char>(b));
                }))
                return type;
        }
    }
    return "application/octet-stream";
}

std::optional<std::string> inflate_exact(std::span<const std::uint8_t> compressed, std::size_t size) {
    std::string out(size, '\0');
    // On entry `written` is the output capacity and `consumed` the input length; uncompress2
    // overwrites both with what it actually produced and used.
    uLongf written = static_cast<uLongf>(size);
    uLong consumed = static_cast<uLong>(compressed.size());
    const int status = uncompress2(reinterpret_cast<Bytef*>(out.data()), &written, compressed.data(), &consumed);
    // Rejects a failed inflate (too much output also fails, with a buffer error), output shorter
    // than the recorded size, and compressed bytes left unread after the stream's end.
    if (status != Z_OK || written != size || consumed != compressed.size()) return std::nullopt;
    return out;
}

EmbeddedFiles::EmbeddedFiles(std::span<const EmbeddedEntry> entries, std::span<const std::uint8_t> blob)
    : m_entries(entries), m_blob(blob) {}

const EmbeddedEntry* EmbeddedFiles::find(std::string_view path) const {
    // lower_bound needs `m_entries` sorted by path; it returns the first entry not less than
    // `path`, so the equality test below is what tells a hit from a near neighbour.
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), path,
                                     [](const EmbeddedEntry& e, std::string_view p) { return e.path < p; });
    return it != m_entries.end() && it->path == path ? &*it : nullptr;
}

std::optional<EmbeddedFile> EmbeddedFiles::read(std::string_view request_path) const {
    std::string_view path = strip_query(request_path);
    if (path.empty() || path == "/") path = "/index.html";
    const EmbeddedEntry* entry = find(path);
    // Bounds check before taking the subspan: an entry starting 2 bytes before the blob's end with
    // a longer compressed size is refused here rather than read out of range.
    if (!entry || entry->offset + entry->compressed_size > m_blob.size()) return std::nullopt;
    auto bytes = inflate_exact(m_blob.subspan(entry->offset, entry->compressed_size), entry->size);
    if (!bytes) return std::nullopt;
    // The type comes from the stripped path, so "/" is served as HTML.
    return EmbeddedFile{std::move(*bytes), content_type_for(path)};
}

}  // namespace qv
