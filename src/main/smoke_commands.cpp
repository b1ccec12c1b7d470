#include "smoke_commands.h"

#include <glib.h>

#include "glib_ptr.h"
#include "native_commands.h"

namespace qv {

namespace {

Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Store, read back, compare byte for byte, delete; answers the comparison.
void vault_round_trip(const std::shared_ptr<Keychain>& vault, Reply reply) {
    vault->write(std::string(k_smoke_vault_text), [vault, reply](KeychainResult<KeychainDone> written) {
        if (!written.ok())
            return reply(fail(*written.error == KeychainError::Unavailable ? k_smoke_vault_open_error
                                                                           : k_smoke_vault_write_error));
        vault->read([vault, reply](KeychainResult<std::optional<std::string>> read) {
            if (!read.ok()) {
                // The test text is no secret, but a failed check should not leave entries behind.
                vault->clear([](KeychainResult<KeychainDone>) {});
                return reply(fail(k_smoke_vault_read_error));
            }
            const bool same = read.value && *read.value == k_smoke_vault_text;
            vault->clear([reply, same](KeychainResult<KeychainDone> cleared) {
                if (!cleared.ok()) return reply(fail(k_smoke_vault_cleanup_error));
                reply(Json(same));
            });
        });
    });
}

}  // namespace

std::string cut_report_detail(std::string_view detail) {
    if (!g_utf8_validate(detail.data(), static_cast<gssize>(detail.size()), nullptr)) {
        // Never expected from the page (its JSON is valid UTF-8); keep the report writable anyway.
        GCharPtr valid(g_utf8_make_valid(detail.data(), static_cast<gssize>(detail.size())));
        return cut_report_detail(valid.get());
    }
    const char* begin = detail.data();
    const char* end = begin + detail.size();
    const char* cut = begin;
    for (std::size_t kept = 0; cut < end && kept < k_max_report_detail; ++kept) cut = g_utf8_next_char(cut);
    return std::string(begin, cut);
}

std::string report_json(bool success, std::string_view detail) {
    // nlohmann's object keeps its keys sorted, and dump() without indent writes no line break.
    const Json report{{"detail", cut_report_detail(detail)}, {"success", success}};
    return report.dump();
}

void add_smoke_commands(CommandTable& table, const Settings& settings, SmokeHost host) {
    const bool smoke = settings.native_smoke;
    const bool close_confirm = settings.native_smoke && settings.close_confirm_smoke;
    table.add({"native_smoke_enabled", {}, [smoke](const Json&, Reply reply) { reply(Json(smoke)); }});
    table.add(
        {"native_smoke_close_confirm", {}, [close_confirm](const Json&, Reply reply) { reply(Json(close_confirm)); }});

    if (!smoke || !host.vault || !host.exit || !host.close_main_window) {
        table.add({"native_smoke_vault", {}, [](const Json&, Reply reply) { reply(fail(k_smoke_only_error)); }});
        table.add({"native_smoke_report",
                   {{"success", ArgType::Boolean}, {"detail", ArgType::String}},
                   [](const Json&, Reply reply) { reply(fail(k_smoke_only_error)); }});
        return;
    }

    table.add({"native_smoke_vault", {}, [vault = host.vault](const Json&, Reply reply) {
                   vault_round_trip(vault, std::move(reply));
               }});
    table.add({"native_smoke_report",
               {{"success", ArgType::Boolean}, {"detail", ArgType::String}},
               [report_path = settings.smoke_report, host](const Json& args, Reply reply) {
                   const bool success = args["success"].get<bool>();
                   if (report_path) {
                       const std::string line = report_json(success, args["detail"].get_ref<const std::string&>());
                       // A report that cannot be written fails the call; the watchdog then ends the run.
                       if (!write_file(*report_path, to_bytes(line))) return reply(fail(k_smoke_report_write_error));
                   }
                   if (!success) {
                       reply(Json(nullptr));
                       return host.exit(k_smoke_failed_status);
                   }
                   // The normal close path: the page's close guard may still ask the exit question.
                   switch (host.close_main_window()) {
                       case CloseRequest::Sent:
                           return reply(Json(nullptr));
                       case CloseRequest::NoWindow:
                           return reply(fail(k_smoke_no_window_error));
                       case CloseRequest::Failed:
                           return reply(fail(k_smoke_close_error));
                   }
               }});
}

}  // namespace qv
