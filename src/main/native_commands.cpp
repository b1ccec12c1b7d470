/*
 * Checks and converts the arguments of the host's native commands and registers them in a
 * CommandTable. Session token reading, writing and clearing go through a Keychain, opening an
 * https address through a Launcher, and the exit question and chart saving through the dialogs
 * service. Each handler checks its arguments at once and replies immediately on a bad one;
 * otherwise it replies from the service's callback, mapping failures to fixed error texts. Chart
 * saving decodes and checks the image before the save dialog opens and keeps the bytes in a shared
 * pointer until the chosen path is written.
 */
#include "native_commands.h"

#include <glib.h>

#include <algorithm>
#include <array>

#include "glib_ptr.h"

namespace qv {

namespace {

// Compared with the first eight decoded bytes to accept only PNG data.
constexpr std::array<unsigned char, 8> k_png_signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Six-bit values 0 to 63 of the standard alphabet; '=', '-', '_' and whitespace give -1, so the
// decoder refuses them.
int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool kept_name_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// ASCII letters only; bytes above 0x7F stay as they are.
std::string ascii_lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// Unavailable maps to the shared store text for every command; Failed maps to the command's own
// text.
Error keychain_error(KeychainError error, const char* failed_text) {
    return fail(error == KeychainError::Unavailable ? k_store_unavailable_error : failed_text);
}

}  // namespace

bool valid_token_size(std::string_view token) { return !token.empty() && token.size() <= k_max_token_bytes; }

Result<std::string> check_external_url(const std::string& text) {
    // GUri is lenient about spaces and control characters that a browser would strip or refuse;
    // a normalised address from the page never carries them.
    if (text.empty() || std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; }))
        return fail(k_bad_link_error);

    // ENCODED keeps percent escapes as written, and HAS_PASSWORD splits user information so a
    // password is seen separately from the user.
    constexpr auto flags =
        static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_SCHEME_NORMALIZE);
    const GUriPtr parsed(g_uri_parse(text.c_str(), flags, nullptr));
    if (!parsed) return fail(k_bad_link_error);
    GUri* uri = parsed.get();
    const std::string scheme = g_uri_get_scheme(uri);  // always lower case
    const char* host = g_uri_get_host(uri);
    const char* user = g_uri_get_user(uri);
    const char* password = g_uri_get_password(uri);
    const bool has_host = host && *host;
    const bool has_credentials = (user && *user) || (password && *password);
    std::string normalised;
    // The rebuilt address is made only when every check below will pass; those checks then pick
    // the error, so a wrong scheme reports https-only even when the host is also missing.
    if (scheme == "https" && has_host && !has_credentials) {
        const std::string lower_host = ascii_lower(host);
        GCharPtr joined(g_uri_join(flags, "https", nullptr, lower_host.c_str(), g_uri_get_port(uri),
                                   g_uri_get_path(uri), g_uri_get_query(uri), g_uri_get_fragment(uri)));
        normalised = joined.get();
    }

    if (scheme != "https") return fail(k_https_only_error);
    if (!has_host) return fail(k_bad_link_error);
    if (has_credentials) return fail(k_https_only_error);
    return normalised;
}

// Strict decoding: length a multiple of 4, at most two '=' and only at the end, standard alphabet.
// Empty text gives no bytes. A final group with one '=' leaves 3 characters, 18 bits: bytes come
// out at 12 and 10 bits, leaving 2 bits.
Result<Bytes> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return fail("Base64 length is not a multiple of 4");
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    const std::size_t body = text.size() - padding;

    Bytes out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (std::size_t i = 0; i < body; ++i) {
        const int value = base64_value(static_cast<unsigned char>(text[i]));
        if (value < 0) return fail("Base64 text holds a character outside the alphabet");
        // High bits shift out of the 32-bit word; only the low bit_count bits are still used.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            out.push_back(static_cast<unsigned char>((bits >> bit_count) & 0xFF));
        }
    }
    // Canonical encoding: the bits after the last whole byte are zero (2 or 4 of them before padding).
    if (bit_count > 0 && (bits & ((1u << bit_count) - 1)) != 0) return fail("Base64 padding bits are not zero");
    return out;
}

Result<Bytes> decode_chart_png(std::string_view data) {
    // The encoded text is measured before decoding, so oversized data is never decoded.
    if (data.size() > k_max_chart_data_bytes) return fail(k_image_too_large_error);
    auto bytes = decode_base64(data);
    if (!bytes) return fail(k_image_data_error);
    if (bytes->size() < k_png_signature.size() ||
        !std::equal(k_png_signature.begin(), k_png_signature.end(), bytes->begin()))
        return fail(k_image_format_error);
    return std::move(bytes.value());
}

// Keeps allowed bytes up to k_max_suggested_name and requires a case-sensitive ".png" ending, e.g.
// "My chart.PNG" gives "Mychart.PNG" and so the default name. Truncation comes first, so a long
// name can lose its ending.
std::string suggested_png_name(std::string_view filename) {
    // Every byte of a multi-byte UTF-8 character is above 0x7F, so dropping bytes drops characters.
    std::string kept;
    for (const unsigned char c : filename) {
        if (kept.size() == k_max_suggested_name) break;
        if (kept_name_char(c)) kept.push_back(static_cast<char>(c));
    }
    constexpr std::string_view extension = ".png";
    if (kept.size() >= 4 && kept.ends_with(extension)) return kept;
    return k_default_chart_name;
}

Status write_file(const std::string& path, const Bytes& bytes) {
    GError* raw_error = nullptr;
    // Written beside the target and renamed over it: a failed write leaves an existing file as it was.
    const gboolean written =
        g_file_set_contents_full(path.c_str(), reinterpret_cast<const gchar*>(bytes.data()),
                                 static_cast<gssize>(bytes.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0666, &raw_error);
    GErrorPtr error(raw_error);
    if (written) return Ok{};
    return fail(error ? error->message : "write failed");
}

// Each handler captures its service by value, so the service stays reachable after this function
// returns.
void add_native_commands(CommandTable& table, NativeServices services) {
    auto keychain = services.keychain;
    table.add({"session_read", {}, [keychain](const Json&, Reply reply) {
                   keychain->read([reply](KeychainResult<std::optional<std::string>> result) {
                       if (!result.ok()) return reply(keychain_error(*result.error, k_session_restore_error));
                       // No stored entry replies null rather than an error.
                       reply(result.value ? Json(std::move(*result.value)) : Json(nullptr));
                   });
               }});
    table.add({"session_write", {{"token", ArgType::String}}, [keychain](const Json& args, Reply reply) {
                   const auto& token = args["token"].get_ref<const std::string&>();
                   // Checked before the store is touched: a bad token never replaces a good one.
                   if (!valid_token_size(token)) return reply(fail(k_bad_token_error));
                   keychain->write(token, [reply](KeychainResult<KeychainDone> result) {
                       if (!result.ok()) return reply(keychain_error(*result.error, k_session_not_kept_error));
                       reply(Json(nullptr));
                   });
               }});
    table.add({"session_clear", {}, [keychain](const Json&, Reply reply) {
                   keychain->clear([reply](KeychainResult<KeychainDone> result) {
                       if (!result.ok()) return reply(keychain_error(*result.error, k_session_clear_error));
                       reply(Json(nullptr));
                   });
               }});

    auto launcher = services.launcher;
    table.add({"open_external", {{"url", ArgType::String}}, [launcher](const Json& args, Reply reply) {
                   // The checked, rebuilt address is what the launcher opens, not the page's text.
                   auto url = check_external_url(args["url"].get<std::string>());
                   if (!url) return reply(url.error());
                   launcher->open(*url, [reply](Status opened) {
                       reply(opened ? Result<Json>(Json(nullptr)) : Result<Json>(fail(k_browser_error)));
                   });
               }});

    auto dialogs = services.dialogs;
    table.add({"confirm_exit", {}, [dialogs](const Json&, Reply reply) {
                   dialogs->ask_exit([reply](Result<bool> agreed) {
                       reply(agreed ? Result<Json>(Json(*agreed)) : Result<Json>(fail(k_exit_question_error)));
                   });
               }});
    table.add({"save_chart_png",
               {{"data", ArgType::String}, {"filename", ArgType::String}},
               [dialogs](const Json& args, Reply reply) {
                   auto decoded = decode_chart_png(args["data"].get_ref<const std::string&>());
                   if (!decoded) return reply(decoded.error());
                   // Shared so the dialog callback can hold the decoded bytes without copying them
                   // until a path is chosen.
                   auto bytes = std::make_shared<const Bytes>(std::move(decoded.value()));
                   const std::string name = suggested_png_name(args["filename"].get_ref<const std::string&>());
                   dialogs->choose_save_path(name, [reply, bytes](Result<std::optional<std::string>> chosen) {
                       if (!chosen) return reply(fail(k_save_dialog_error));
                       // A dismissed dialog gives no path and replies false; a failed write
                       // replies with the save error.
                       if (!*chosen) return reply(Json(false));
                       if (!write_file(**chosen, *bytes)) return reply(fail(k_image_save_error));
                       reply(Json(true));
                   });
               }});
}

}  // namespace qv
