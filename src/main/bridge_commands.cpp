#include "bridge_commands.h"

#include <cmath>

namespace qv {

namespace {

// A safe integer (exactly representable in the page's numbers), at least `min`.
std::optional<std::uint64_t> whole_number(const Json& value, std::uint64_t min) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n >= min && n <= (1ULL << 53) ? std::optional(n) : std::nullopt;
    }
    if (value.is_number_integer()) return std::nullopt;  // negative
    const double n = value.get<double>();
    if (!std::isfinite(n) || n < static_cast<double>(min) || n > 9007199254740991.0 || std::floor(n) != n)
        return std::nullopt;
    return static_cast<std::uint64_t>(n);
}

}  // namespace

void add_bridge_commands(CommandTable& table, const Settings& settings, HttpBridge& http, WsBridge& sockets) {
    table.add({"service_origin", {}, [&settings](const Json&, Reply reply) { reply(Json(settings.service.origin)); }});

    table.add({"http_cancel", {{"id", ArgType::String}}, [&http](const Json& args, Reply reply) {
                   http.cancel(args["id"].get<std::string>());
                   reply(Json(nullptr));
               }});
    table.add({"http_body_credit",
               {{"id", ArgType::String}, {"bytes", ArgType::Number}},
               [&http](const Json& args, Reply reply) {
                   const auto bytes = whole_number(args["bytes"], 1);
                   if (!bytes) return reply(fail(wrong_argument_error("http_body_credit", "bytes")));
                   http.grant(args["id"].get<std::string>(), *bytes);
                   reply(Json(nullptr));
               }});

    table.add({"ws_connect", {{"url", ArgType::String}}, [&sockets](const Json& args, Reply reply) {
                   HeaderList headers;
                   if (const auto it = args.find("headers"); it != args.end() && !it->is_null()) {
                       auto parsed = parse_header_list(*it);
                       if (!parsed) return reply(fail(wrong_argument_error("ws_connect", "headers")));
                       headers = std::move(*parsed);
                   }
                   sockets.connect(args["url"].get<std::string>(), headers, [reply](Result<std::uint64_t> id) {
                       if (!id) return reply(id.error());
                       reply(Json{{"id", *id}});
                   });
               }});
    table.add(
        {"ws_send", {{"id", ArgType::Number}, {"text", ArgType::String}}, [&sockets](const Json& args, Reply reply) {
             const auto id = whole_number(args["id"], 1);
             if (!id) return reply(fail(wrong_argument_error("ws_send", "id")));
             auto sent = sockets.send(*id, args["text"].get<std::string>());
             if (!sent) return reply(sent.error());
             reply(Json(nullptr));
         }});
    table.add({"ws_disconnect", {{"id", ArgType::Number}}, [&sockets](const Json& args, Reply reply) {
                   const auto id = whole_number(args["id"], 1);
                   if (!id) return reply(fail(wrong_argument_error("ws_disconnect", "id")));
                   auto closed = sockets.disconnect(*id);
                   if (!closed) return reply(closed.error());
                   reply(Json(nullptr));
               }});
}

}  // namespace qv
