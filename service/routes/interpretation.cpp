// Interpretations: "/panjie/…" (analyze, ask, receipts, packet, funds, schools, history).
#include <charconv>
#include <optional>

#include "accounts/mailbox.h"
#include "core/crypto.h"
#include "core/json_fields.h"
#include "interpretation/interpretations.h"
#include "routes/routes.h"

namespace qv::svc {
namespace {

// The question limit is checked with utf8_length on the trimmed text; the body read itself allows
// four times as much, so the length check below decides.
constexpr size_t kMaxQuestion = 500;
// The longest request_id accepted, whether it comes in the body or in the receipt path.
constexpr size_t kMaxRequestId = 64;
// The page size when no limit is given; kMaxHistoryLimit caps what a client may ask for.
constexpr int64_t kDefaultHistoryLimit = 20;
constexpr int64_t kMaxHistoryLimit = 50;
// The only protocol this service accepts in the x-qv-client-protocol header; check_protocol
// compares it as an exact string.
constexpr const char* kClientProtocol = "1";

// The whole text must parse: "12a", "", " 12" and values outside int64_t all give nullopt, because
// from_chars rejects spaces and a leading "+".
std::optional<int64_t> parse_integer(const std::string& text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Strips spaces, tabs, CR and LF from both ends; text made only of these becomes empty.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Letters, digits, "-" and "_": a UUID and every id a client makes up safely.
bool is_request_id(const std::string& id) {
    // Accepts 1 to 64 characters; the characters go through unsigned char so std::isalnum never
    // sees a negative value.
    if (id.empty() || id.size() > kMaxRequestId) return false;
    for (unsigned char c : id) {
        if (!std::isalnum(c) && c != '-' && c != '_') return false;
    }
    return true;
}

std::optional<Response> check_protocol(const Request& request) {
    // A missing header or any value other than "1" gets 426 with CLIENT_UPDATE_REQUIRED.
    const std::string* protocol = request.header_value("x-qv-client-protocol");
    if (protocol && *protocol == kClientProtocol) return std::nullopt;
    return fail_code(426, "请更新客户端后再使用解盘和追问。", "CLIENT_UPDATE_REQUIRED");
}

// The active contract `symbol` names, or the answer that refuses it.
const Instrument* find_contract(const ServiceContext& context, const std::string& symbol, Response& refusal) {
    // The symbol's format is checked before the catalogue lookup. refusal is set only when nullptr
    // is returned: 400 for an unknown symbol (at most 40 characters echoed), or market_inactive()
    // for a delisted one.
    const Instrument* instrument = is_contract_symbol(symbol) ? context.catalogue.find(symbol) : nullptr;
    if (!instrument) {
        refusal = fail_text(400, "不支持的交易对：" + symbol.substr(0, 40));
        return nullptr;
    }
    if (!instrument->active) {
        refusal = market_inactive();
        return nullptr;
    }
    return instrument;
}

std::optional<Response> check_board(const Board& board) {
    // The school is checked before the timeframe, and both refusals are 422 with the value cut to
    // its field's length.
    if (!is_school(board.school)) return fail_text(422, "不支持的分析视角：" + board.school.substr(0, 40));
    if (!is_analysis_timeframe(board.timeframe)) {
        return fail_text(422, "不支持的分析周期：" + board.timeframe.substr(0, 16));
    }
    return std::nullopt;
}

// The client's id, or one of our own for a client that sends none (such a request cannot be
// repeated or looked up).
std::optional<std::string> request_id_of(const ServiceContext& context, BodyReader& body, Response& refusal) {
    // The request_id field is optional here, and reader errors are reported before the id itself
    // is checked.
    const std::string id = body.text("request_id", kMaxRequestId, false);
    if (!body.ok()) {
        refusal = body.failure();
        return std::nullopt;
    }
    if (!id.empty()) {
        if (!is_request_id(id)) {
            refusal = fail_text(422, "request_id 格式无效");
            return std::nullopt;
        }
        return id;
    }
    // With no id sent, one is made from 16 random bytes, giving "service-" followed by 32 hex
    // digits; if random generation fails, the answer is 500.
    auto random = random_bytes(16);
    if (!random) {
        refusal = internal_failure(context, random.error());
        return std::nullopt;
    }
    return "service-" + hex_encode(*random);
}

// The first object that holds the member wins; null means neither does, and history_item then
// leaves the member out.
json optional_member(const json& first, const json& second, const char* name) {
    if (first.is_object() && first.contains(name)) return first[name];
    if (second.is_object() && second.contains(name)) return second[name];
    return nullptr;
}

json history_item(const ReportRecord& report) {
    const json& analysis = report.analysis;
    const json& packet = report.packet;
    // When reference_price is absent it becomes null, and proposal_reference_price uses
    // execution_price, falling back to reference_price.
    const json reference = packet.value("reference_price", json());
    json item = {{"id", report.id},
                 {"symbol", report.board.symbol},
                 {"school", report.board.school},
                 {"timeframe", report.board.timeframe},
                 {"analyzed_at", iso_time(report.analyzed_at)},
                 {"viewed_at", iso_time(report.viewed_at)},
                 {"bias", analysis.value("bias", json())},
                 {"confidence", analysis.value("confidence", json())},
                 {"summary", analysis.value("summary", json())},
                 {"reference_price", reference},
                 {"proposal_reference_price", packet.value("execution_price", reference)}};
    // Plan and factor members are copied only when the analysis has them, so a missing one is left
    // out rather than sent as null.
    for (const char* name : {"plans", "current_plan", "trade_plan", "invalidation", "bull_factors", "bear_factors"}) {
        if (analysis.contains(name)) item[name] = analysis[name];
    }
    for (const char* name : {"evaluation_version", "algorithm_version", "analysis_version"}) {
        if (json value = optional_member(analysis, packet, name); !value.is_null()) item[name] = value;
    }
    return item;
}

class InterpretationRoutes {
public:
    // Keeps a reference only, so the ServiceContext must outlive these routes.
    explicit InterpretationRoutes(ServiceContext& context) : m_context(context) {}

    // Dereferences context.interpretations, which starts as nullptr, so it must be set before any
    // route runs.
    Interpretations& interpretations() { return *m_context.interpretations; }

    // Checks run in this order: protocol, body fields, contract, board, then request id, so a
    // request with a bad contract or board is refused before any random id is made.
    Response analyze(const Request& request) {
        if (auto refusal = check_protocol(request)) return *refusal;
        BodyReader body(request.body);
        AnalyzeOrder order;
        order.board.symbol = body.text("symbol", 40);
        order.board.school = body.text("school", 40);
        order.board.timeframe = body.text("timeframe", 16);
        order.progress = body.boolean("progress");
        order.auto_timeframe = body.boolean("auto_timeframe");
        order.force = body.boolean("force");
        // The reader is checked once, after all fields have been read.
        if (!body.ok()) return body.failure();
        Response refusal;
        if (!find_contract(m_context, order.board.symbol, refusal)) return refusal;
        if (auto bad = check_board(order.board)) return *bad;
        auto id = request_id_of(m_context, body, refusal);
        if (!id) return refusal;
        order.request_id = *id;
        // Relies on user_id being set, as the route is registered SignedIn.
        return interpretations().analyze(*request.user_id, order, request.now_ms);
    }

    Response ask(const Request& request) {
        if (auto refusal = check_protocol(request)) return *refusal;
        BodyReader body(request.body);
        const std::string symbol = body.text("symbol", 40);
        // Trimmed before the limit counts, as the composer trims.
        const std::string question = trimmed(body.text("question", 4 * kMaxQuestion));
        const auto history_id = body.integer("history_id");
        // school is read and then thrown away; its value is never used.
        body.text("school", 40, false);
        AskOrder order;
        order.progress = body.boolean("progress");
        if (!body.ok()) return body.failure();
        // An empty question or one longer than 500 characters gets 422.
        if (question.empty() || utf8_length(question) > kMaxQuestion) {
            return fail_text(422, "问题需为 1 到 500 个字符");
        }
        // A history_id of zero or below is refused.
        if (*history_id <= 0) return fail_text(422, "history_id 无效");
        Response refusal;
        if (!find_contract(m_context, symbol, refusal)) return refusal;
        auto id = request_id_of(m_context, body, refusal);
        if (!id) return refusal;
        // find fails with an error (500) or returns no record (404). The record's symbol must also
        // match the one sent, or the answer is 422.
        auto report = interpretations().reports().find(*request.user_id, *history_id);
        if (!report) return internal_failure(m_context, report.error());
        if (!*report) return fail_text(404, "记录不存在");
        if ((*report)->board.symbol != symbol) return fail_text(422, "交易对与记录不一致");
        order.history_id = *history_id;
        order.question = question;
        order.request_id = *id;
        return interpretations().ask(*request.user_id, **report, order, request.now_ms);
    }

    Response receipt(const Request& request) {
        // Both path parameters come from the route pattern "/panjie/requests/{kind}/{request_id}".
        const std::string& kind = request.params.at("kind");
        const std::string& id = request.params.at("request_id");
        // Only the analyze and ask kinds exist; the id goes through the same check as a body
        // request_id but is refused with 400.
        if (kind != kAnalyzeKind && kind != kAskKind) return fail_text(404, "请求类型不存在");
        if (!is_request_id(id)) return fail_text(400, "request_id 格式无效");
        auto found = interpretations().receipt(RequestKey{*request.user_id, kind, id});
        if (!found) return internal_failure(m_context, found.error());
        if (!*found) {
            // Both outcomes are logged with the kind and id, and an unknown request is logged as
            // state=unknown.
            m_context.console.line("[panjie] receipt " + kind + " request_id=" + id + " state=unknown");
            return fail_text(404, "请求不存在");
        }
        const RequestRecord& record = **found;
        const char* state = request_state_name(record.state);
        m_context.console.line("[panjie] receipt " + kind + " request_id=" + id + " state=" + state);
        json answer = {{"state", state}, {"kind", kind}, {"request_id", id}};
        // result is included only when the request has completed; every other state returns just
        // state, kind and request_id.
        if (record.state == RequestState::Completed) answer["result"] = record.result;
        return ok(std::move(answer));
    }

    Response packet(const Request& request) {
        const std::string* symbol = request.query_value("symbol");
        const std::string* school = request.query_value("school");
        const std::string* timeframe = request.query_value("timeframe");
        // All three query parameters are required before any of them is checked.
        if (!symbol || !school || !timeframe) return fail_text(400, "缺少参数 symbol、school 或 timeframe");
        Response refusal;
        const Instrument* instrument = find_contract(m_context, *symbol, refusal);
        if (!instrument) return refusal;
        const Board board{*symbol, *school, *timeframe};
        if (auto bad = check_board(board)) return *bad;
        auto packet = interpretations().packet(board, *instrument, request.now_ms);
        if (!packet) return internal_failure(m_context, packet.error());
        return ok(std::move(*packet));
    }

    Response funds(const Request& request) {
        const std::string* symbol = request.query_value("symbol");
        if (!symbol) return fail_text(400, "缺少交易对参数 symbol");
        Response refusal;
        const Instrument* instrument = find_contract(m_context, *symbol, refusal);
        if (!instrument) return refusal;
        // funds has no error path; the snapshot's two members are moved into the answer.
        DerivativesSnapshot snapshot = interpretations().funds(*instrument, request.now_ms);
        return ok({{"symbol", *symbol},
                   {"derivatives", std::move(snapshot.derivatives)},
                   {"derivatives_signals", std::move(snapshot.derivatives_signals)}});
    }

    Response history(const Request& request) {
        // A limit outside 1 to 50 or not a whole number gets 400; a missing limit means 20.
        int64_t limit = kDefaultHistoryLimit;
        if (const std::string* text = request.query_value("limit")) {
            const auto value = parse_integer(*text);
            if (!value || *value < 1 || *value > kMaxHistoryLimit) return fail_text(400, "limit 参数需为 1 到 50");
            limit = *value;
        }
        std::optional<int64_t> before;
        // before_id, when given, must be a positive whole number and is passed to page() as it is.
        if (const std::string* text = request.query_value("before_id")) {
            before = parse_integer(*text);
            if (!before || *before < 1) return fail_text(400, "before_id 参数无效");
        }
        // One more than asked tells whether another page exists.
        auto reports = interpretations().reports().page(*request.user_id, limit + 1, before);
        if (!reports) return internal_failure(m_context, reports.error());
        // For example, with a limit of 20 the store returns 21 records: has_more is true, the 21st
        // is dropped, and next_before_id is the id of the 20th. An empty page gives null.
        const bool has_more = static_cast<int64_t>(reports->size()) > limit;
        if (has_more) reports->pop_back();
        json items = json::array();
        for (const ReportRecord& report : *reports) items.push_back(history_item(report));
        json next = reports->empty() ? json() : json(reports->back().id);
        return ok({{"items", std::move(items)}, {"has_more", has_more}, {"next_before_id", std::move(next)}});
    }

    Response detail(const Request& request) {
        // The record id comes from the path and must be a positive whole number.
        const auto id = parse_integer(request.params.at("id"));
        if (!id || *id < 1) return fail_text(400, "记录编号无效");
        auto report = interpretations().reports().find(*request.user_id, *id);
        if (!report) return internal_failure(m_context, report.error());
        if (!*report) return fail_text(404, "记录不存在");
        // The report is marked as viewed before the answer is sent, and a failure to mark it gives
        // 500 instead of the report.
        if (auto viewed = interpretations().reports().mark_viewed(*request.user_id, *id, request.now_ms); !viewed) {
            return internal_failure(m_context, viewed.error());
        }
        const ReportRecord& record = **report;
        return ok({{"id", record.id},
                   {"snapshot",
                    {{"analysis", record.analysis},
                     {"packet", record.packet},
                     {"analyzed_at", iso_time(record.analyzed_at)}}},
                   {"messages", record.messages}});
    }

private:
    // Borrowed from add_interpretation_routes' caller, not owned.
    ServiceContext& m_context;
};

}  // namespace

void add_interpretation_routes(RouteTable& table, ServiceContext& context) {
    // One shared object is captured by every route lambda, and it stays alive as long as any of
    // them is held by the table.
    auto routes = std::make_shared<InterpretationRoutes>(context);
    table.add("POST", "/panjie/analyze", Access::SignedIn, [routes](const Request& r) { return routes->analyze(r); });
    table.add("POST", "/panjie/ask", Access::SignedIn, [routes](const Request& r) { return routes->ask(r); });
    table.add("GET", "/panjie/requests/{kind}/{request_id}", Access::SignedIn,
              [routes](const Request& r) { return routes->receipt(r); });
    // Shown before any analysis of the board exists; a signed-out client may read it too.
    table.add("GET", "/panjie/packet", Access::Public, [routes](const Request& r) { return routes->packet(r); });
    table.add("GET", "/panjie/funds", Access::Public, [routes](const Request& r) { return routes->funds(r); });
    // The list of schools is public and reads no request data.
    table.add("GET", "/panjie/schools", Access::Public, [routes](const Request&) {
        return ok({{"schools", routes->interpretations().schools()}});
    });
    table.add("GET", "/panjie/history", Access::SignedIn, [routes](const Request& r) { return routes->history(r); });
    table.add("GET", "/panjie/history/{id}", Access::SignedIn,
              [routes](const Request& r) { return routes->detail(r); });
}

}  // namespace qv::svc
