// The interface files built into the executable, stored compressed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv {

struct EmbeddedEntry {
    std::string_view path;  // begins with "/"
    std::size_t offset;     // into the compressed blob
    std::size_t compressed_size;
    std::size_t size;  // decompressed
};

struct EmbeddedFile {
    std::string bytes;
    std::string_view content_type;
};

class EmbeddedFiles {
public:
    EmbeddedFiles(std::span<const EmbeddedEntry> entries, std::span<const std::uint8_t> blob);

    // The built-in table of this executable.
    static const EmbeddedFiles& built_in();

    // Looks a request path up: "/" means "/index.html"; the query and fragment are ignored.
    std::optional<EmbeddedFile> read(std::string_view request_path) const;
    std::size_t count() const { return m_entries.size(); }

private:
    const EmbeddedEntry* find(std::string_view path) const;

    std::span<const EmbeddedEntry> m_entries;  // sorted by path
    std::span<const std::uint8_t> m_blob;
};

std::string_view content_type_for(std::string_view path);

// zlib-format data back to its bytes; nullopt when corrupt or of another size.
std::optional<std::string> inflate_exact(std::span<const std::uint8_t> compressed, std::size_t size);

}  // namespace qv
