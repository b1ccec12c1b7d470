/*
 * Checks the extension-to-type mapping, the generated built-in table, and lookup and decompression
 * against a small hand-built table that includes deliberately broken entries.
 */
#include "embedded_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace qv {
namespace {

// The cases cover an uppercase extension, a path with no extension, and a dot that sits in a
// directory name rather than the file name.
TEST(ContentType, ByExtension) {
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-AbC123.js", "text/javascript; charset=utf-8"},
        {"/assets/index-AbC123.CSS", "text/css; charset=utf-8"},
        {"/release.json", "application/json"},
        {"/icons/1000PEPE.png", "image/png"},
        {"/desktop-logo.webp", "image/webp"},
        {"/third-party-notices.txt", "text/plain; charset=utf-8"},
        {"/assets/x.wasm", "application/wasm"},
        {"/no-extension", "application/octet-stream"},
        {"/dir.v2/file", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

// Depends on the generated table: "/" and a path carrying a query and fragment must give the same
// bytes, while paths without a leading slash or with "../" miss, because lookup is an exact match.
TEST(EmbeddedFiles, BuiltInTableServesTheInterface) {
    const auto& files = EmbeddedFiles::built_in();
    const auto index = files.read("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
    EXPECT_NE(index->bytes.find("id=\"boot-shell\""), std::string::npos);
    EXPECT_NE(index->bytes.find("__QV_STYLE_NONCE__"), std::string::npos);
    EXPECT_EQ(files.read("/index.html?x=1#y")->bytes, index->bytes);

    const auto release = files.read("/release.json");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->bytes, R"({"version":"1.4.11"})");
    EXPECT_TRUE(files.read("/desktop-boot.js"));
    EXPECT_TRUE(files.read("/third-party-notices.txt"));
    // Both spellings of the notices file must be present as separate entries; lookup does no case
    // folding on paths.
    EXPECT_TRUE(files.read("/THIRD_PARTY_NOTICES.txt"));
    EXPECT_FALSE(files.read("/missing.js"));
    EXPECT_FALSE(files.read("/../index.html"));
    EXPECT_FALSE(files.read("index.html"));
}

// Compresses into a buffer of the worst-case bound, then shrinks it to the size compress reported;
// the output is zlib format, which uncompress2 reads.
std::vector<std::uint8_t> deflate(const std::string& text) {
    uLongf size = compressBound(text.size());
    std::vector<std::uint8_t> out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(size);
    return out;
}

TEST(EmbeddedFiles, LooksUpASortedTableAndRefusesCorruptEntries) {
    const auto a = deflate("alpha");
    const auto b = deflate("bravo");
    std::vector<std::uint8_t> blob(a);
    blob.insert(blob.end(), b.begin(), b.end());
    // Entries are listed in path order, as the binary search requires; "/c.txt" points at valid
    // data but claims 9 bytes, so the exact-size check refuses it.
    const EmbeddedEntry entries[] = {
        {"/a.txt", 0, a.size(), 5},
        {"/b.js", a.size(), b.size(), 5},
        {"/c.txt", a.size(), b.size(), 9},         // wrong size
        {"/d.txt", blob.size() - 2, b.size(), 5},  // runs past the blob
    };
    const EmbeddedFiles files(entries, blob);
    EXPECT_EQ(files.read("/a.txt")->bytes, "alpha");
    EXPECT_EQ(files.read("/b.js")->bytes, "bravo");
    EXPECT_EQ(files.read("/b.js")->content_type, "text/javascript; charset=utf-8");
    EXPECT_FALSE(files.read("/c.txt"));
    EXPECT_FALSE(files.read("/d.txt"));
    // A prefix of an existing path is not found, since the search needs full equality.
    EXPECT_FALSE(files.read("/a.tx"));
}

}  // namespace
}  // namespace qv
