// Binds the generated file table (tools/build-interface.mjs) to EmbeddedFiles::built_in().
#include "embedded_files.h"

#ifndef QV_EMBEDDED_BLOB
#error "QV_EMBEDDED_BLOB must be the quoted path of the generated blob file"
#endif

// The blob goes in as raw bytes: far faster to build than a giant array literal.
__asm__(
    ".section .rodata\n"
    ".global qv_embedded_blob\n"
    ".balign 16\n"
    "qv_embedded_blob:\n"
    ".incbin \"" QV_EMBEDDED_BLOB
    "\"\n"
    ".global qv_embedded_blob_end\n"
    "qv_embedded_blob_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const std::uint8_t qv_embedded_blob[];
extern "C" const std::uint8_t qv_embedded_blob_end[];

namespace qv {

namespace {
#include "embedded_index.inc"
}  // namespace

const EmbeddedFiles& EmbeddedFiles::built_in() {
    static const EmbeddedFiles files(
        std::span<const EmbeddedEntry>(k_embedded_entries),
        std::span<const std::uint8_t>(qv_embedded_blob,
                                      static_cast<std::size_t>(qv_embedded_blob_end - qv_embedded_blob)));
    return files;
}

}  // namespace qv
