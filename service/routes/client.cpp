// Client contract and the desktop update check.
#include "routes/routes.h"

namespace qv::svc {

Response internal_failure(const ServiceContext& context, const Error& error) {
    context.console.line("[error] " + error.message);
    return fail_text(500, "服务暂时不可用，请稍后重试");
}

namespace {

// The contract, or with --test-contract one that this client must refuse: a newer protocol,
// another schema, another contract version, or fields it cannot read.
json client_contract(const std::string& variant) {
    json contract = {
        {"schema", 1},
        {"protocol_min", 1},
        {"protocol_max", 1},
        {"contracts", {{"public_market", 1}, {"owned_history", 1}, {"issued_report", 1}, {"request_receipt", 1}}}};
    if (variant == "update-required") {
        contract["protocol_min"] = 2;
        contract["protocol_max"] = 2;
    } else if (variant == "schema") {
        contract["schema"] = 2;
    } else if (variant == "contract-version") {
        contract["contracts"]["issued_report"] = 2;
    } else if (variant == "malformed") {
        contract["protocol_min"] = "1";
        contract["contracts"].erase("request_receipt");
    }
    return contract;
}

}  // namespace

void add_client_routes(RouteTable& table, ServiceContext& context) {
    // The interpretation client checks this before every request: protocol 1, contracts 1.
    table.add("GET", "/v1/client/contract", Access::Public,
              [&context](const Request&) { return ok(client_contract(context.options.test_contract)); });

    table.add("GET", "/desktop/release", Access::Public, [&context](const Request&) {
        const std::string& version = context.options.release_version;
        const std::string base = context.origin + "/downloads/desktop/RI-Duda-" + version;
        return ok({{"version", version},
                   {"notes", "演示服务的版本信息"},
                   {"downloads", {{"macos", {{"url", base + ".dmg"}}}, {"windows", {{"url", base + "-setup.exe"}}}}}});
    });
}

}  // namespace qv::svc
