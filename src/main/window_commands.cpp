/*
 * Registers the window.* commands in a command table. Each command is a lambda that holds a
 * reference to the host window, so the window must outlive the table's handlers. Each handler
 * declares its argument types to the table, reads the arguments, calls the window and replies.
 * Getters reply with JSON built from window state, and setters reply null after the call. Only
 * set_size range-checks its numbers.
 */
#include "window_commands.h"

#include <cmath>

namespace qv {

namespace {

Json size_json(PixelSize size) { return Json{{"width", size.width}, {"height", size.height}}; }

// Accepts 1 through k_max_window_extent (16384). NaN and infinities fail isfinite, so 0, -5, 1e9
// and NaN are all refused.
bool valid_extent(const Json& value) {
    const double v = value.get<double>();
    return std::isfinite(v) && v >= 1 && v <= k_max_window_extent;
}

}  // namespace

void add_window_commands(CommandTable& table, HostWindow& window) {
    table.add({"window.current_monitor", {}, [&window](const Json&, Reply reply) {
                   const auto monitor = window.current_monitor();
                   // When there is no monitor the reply is JSON null, not an error.
                   if (!monitor) return reply(Json(nullptr));
                   reply(Json{{"workArea", size_json(monitor->work_area)}, {"scaleFactor", monitor->scale_factor}});
               }});
    table.add(
        {"window.inner_size", {}, [&window](const Json&, Reply reply) { reply(size_json(window.inner_size())); }});
    table.add({"window.scale_factor", {}, [&window](const Json&, Reply reply) { reply(Json(window.scale_factor())); }});
    table.add({"window.set_size",
               {{"width", ArgType::Number}, {"height", ArgType::Number}},
               [&window](const Json& args, Reply reply) {
                   // Both sides are checked before any resize, so a valid width with a bad height
                   // still leaves the window unchanged.
                   if (!valid_extent(args["width"]) || !valid_extent(args["height"]))
                       return reply(fail(k_bad_window_size_error));
                   window.set_size({args["width"].get<double>(), args["height"].get<double>()});
                   reply(Json(nullptr));
               }});
    table.add({"window.center", {}, [&window](const Json&, Reply reply) {
                   window.center();
                   reply(Json(nullptr));
               }});
    table.add({"window.set_fullscreen", {{"fullscreen", ArgType::Boolean}}, [&window](const Json& args, Reply reply) {
                   window.set_fullscreen(args["fullscreen"].get<bool>());
                   reply(Json(nullptr));
               }});
    table.add(
        {"window.is_fullscreen", {}, [&window](const Json&, Reply reply) { reply(Json(window.is_fullscreen())); }});
    table.add({"window.close_response",
               {{"id", ArgType::Id}, {"allow", ArgType::Boolean}},
               [&window](const Json& args, Reply reply) {
                   // The Id-typed argument goes through id_argument and is then cast to long, the
                   // type answer_close_request takes. The reply only acknowledges the command.
                   window.answer_close_request(static_cast<long>(id_argument(args["id"])), args["allow"].get<bool>());
                   reply(Json(nullptr));
               }});
}

}  // namespace qv
