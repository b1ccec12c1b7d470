#include "smoke_commands.h"

namespace qv {

void add_smoke_commands(CommandTable& table, const Settings& settings) {
    table.add(
        {"native_smoke_enabled", {}, [&settings](const Json&, Reply reply) { reply(Json(settings.native_smoke)); }});
    table.add({"native_smoke_close_confirm", {}, [&settings](const Json&, Reply reply) {
                   reply(Json(settings.native_smoke && settings.close_confirm_smoke));
               }});
    table.add({"native_smoke_vault", {}, [](const Json&, Reply reply) { reply(fail(k_smoke_only_error)); }});
    table.add({"native_smoke_report",
               {{"success", ArgType::Boolean}, {"detail", ArgType::String}},
               [](const Json&, Reply reply) { reply(fail(k_smoke_only_error)); }});
}

}  // namespace qv
