/*
 * Registers the bridge's IPC commands: each entry gives a command name, its typed arguments and a
 * handler that answers through Reply. The handlers capture settings, http and sockets by
 * reference, so these must outlive the table. The HTTP commands act on a request id and answer
 * null. ws_connect answers later, from the callback of WsBridge::connect.
 */
#include "bridge_commands.h"

namespace qv {

void add_bridge_commands(CommandTable& table, const Settings& settings, HttpBridge& http, WsBridge& sockets) {
    table.add({"service_origin", {}, [&settings](const Json&, Reply reply) { reply(Json(settings.service.origin)); }});

    table.add({"http_cancel", {{"id", ArgType::String}}, [&http](const Json& args, Reply reply) {
                   http.cancel(args["id"].get<std::string>());
                   reply(Json(nullptr));
               }});
    table.add(
        {"http_body_credit", {{"id", ArgType::String}, {"bytes", ArgType::Id}}, [&http](const Json& args, Reply reply) {
             http.grant(args["id"].get<std::string>(), id_argument(args["bytes"]));
             reply(Json(nullptr));
         }});

    // A missing or null headers member means no extra headers. Any other value must parse as a
    // header list, or the call fails with a wrong-argument error before any connection is made.
    table.add({"ws_connect", {{"url", ArgType::String}}, [&sockets](const Json& args, Reply reply) {
                   HeaderList headers;
                   if (const auto it = args.find("headers"); it != args.end() && !it->is_null()) {
                       auto parsed = parse_header_list(*it);
                       if (!parsed) return reply(fail(wrong_argument_error("ws_connect", "headers")));
                       headers = std::move(*parsed);
                   }
                   // reply is copied into the callback, which either forwards the connect error or
                   // answers with the new connection id.
                   sockets.connect(args["url"].get<std::string>(), headers, [reply](Result<std::uint64_t> id) {
                       if (!id) return reply(id.error());
                       reply(Json{{"id", *id}});
                   });
               }});
    table.add({"ws_send", {{"id", ArgType::Id}, {"text", ArgType::String}}, [&sockets](const Json& args, Reply reply) {
                   auto sent = sockets.send(id_argument(args["id"]), args["text"].get<std::string>());
                   if (!sent) return reply(sent.error());
                   reply(Json(nullptr));
               }});
    table.add({"ws_disconnect", {{"id", ArgType::Id}}, [&sockets](const Json& args, Reply reply) {
                   auto closed = sockets.disconnect(id_argument(args["id"]));
                   if (!closed) return reply(closed.error());
                   reply(Json(nullptr));
               }});
}

}  // namespace qv
