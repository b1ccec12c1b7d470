/*
 * Turns page messages into calls of registered commands. `dispatch_message` parses the raw text,
 * takes `name` and `args` (a missing or null `args` becomes an empty object) and passes them to
 * `dispatch`. `dispatch` looks the command up, requires an object of arguments and checks each
 * declared `ArgSpec` for presence and type before running it. Every refusal answers the reply once
 * with an error text and the command does not run. `whole_id` is the single rule for Id arguments,
 * used both for the check and by `id_argument`.
 */
#include "command_table.h"

#include <cmath>
#include <optional>

namespace qv {

namespace {

// 2^53 = 9007199254740992: every whole number up to here is exact as a double, while 2^53 + 1 is
// not.
constexpr std::uint64_t k_largest_exact_whole = 1ULL << 53;

// A whole number the page's numbers hold exactly, at least 1 (3 and 3.0 alike).
std::optional<std::uint64_t> whole_id(const Json& value) {
    // Parsed non-negative integer text arrives here as unsigned.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n >= 1 && n <= k_largest_exact_whole ? std::optional(n) : std::nullopt;
    }
    if (value.is_number_integer()) {  // signed: as a value built in C++ holds it
        const auto n = value.get<std::int64_t>();
        // The `n >= 1` test runs before the cast, so a negative value never wraps into a large
        // unsigned one; 2^60 fails the upper bound.
        const bool whole = n >= 1 && static_cast<std::uint64_t>(n) <= k_largest_exact_whole;
        return whole ? std::optional(static_cast<std::uint64_t>(n)) : std::nullopt;
    }
    // Floats such as 7.0 or 1e300 reach the last branch; strings, booleans and null are refused
    // here.
    if (!value.is_number_float()) return std::nullopt;
    const double n = value.get<double>();
    // 1.5 fails the floor test, 1e300 fails the upper bound, and NaN or infinity from C++-built
    // values fail `isfinite`.
    if (!std::isfinite(n) || n < 1 || n > static_cast<double>(k_largest_exact_whole) || std::floor(n) != n)
        return std::nullopt;
    // Exact, because n is whole and at most 2^53.
    return static_cast<std::uint64_t>(n);
}

bool has_type(const Json& value, ArgType type) {
    switch (type) {
        case ArgType::String:
            return value.is_string();
        case ArgType::Boolean:
            return value.is_boolean();
        case ArgType::Number:
            // Any integer or float passes; null is not a number, so a null argument counts as the
            // wrong type.
            return value.is_number();
        case ArgType::Object:
            return value.is_object();
        case ArgType::Id:
            return whole_id(value).has_value();
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

}  // namespace

std::string unknown_command_error(const std::string& name) { return "未知命令：" + name; }

std::string missing_argument_error(const std::string& command, const std::string& arg) {
    return "命令 " + command + " 缺少参数 " + arg;
}

std::string wrong_argument_error(const std::string& command, const std::string& arg) {
    return "命令 " + command + " 的参数 " + arg + " 类型错误";
}

// 0 is only returned for a value that failed the check, and 0 is never an accepted id.
std::uint64_t id_argument(const Json& value) { return whole_id(value).value_or(0); }

void CommandTable::add(Command command) {
    // The name is copied first because `command` is moved into the map; the copy is what gets
    // recorded on refusal.
    auto name = command.name;
    if (!m_commands.try_emplace(name, std::move(command)).second) m_refused.push_back(std::move(name));
}

void CommandTable::dispatch(const std::string& name, const Json& args, Reply reply) const {
    const auto it = m_commands.find(name);
    if (it == m_commands.end()) return reply(fail(unknown_command_error(name)));
    // Runs after the name lookup, so an unknown name wins over a malformed argument list.
    if (!args.is_object()) return reply(fail(k_malformed_message_error));
    const Command& command = it->second;
    // Specs are checked in declared order and the first failure is the reply; undeclared keys in
    // `args` are ignored.
    for (const auto& spec : command.args) {
        const auto arg = args.find(spec.name);
        if (arg == args.end()) return reply(fail(missing_argument_error(name, spec.name)));
        if (!has_type(*arg, spec.type)) return reply(fail(wrong_argument_error(name, spec.name)));
    }
    // The reply moves into the command, which then owns answering it.
    command.run(args, std::move(reply));
}

void CommandTable::dispatch_message(const std::string& message, Reply reply) const {
    // With exceptions off, bad or empty text yields a discarded value instead of throwing.
    const Json parsed = Json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return reply(fail(k_malformed_message_error));
    const auto name = parsed.find("name");
    if (name == parsed.end() || !name->is_string()) return reply(fail(k_malformed_message_error));
    const auto args = parsed.find("args");
    dispatch(name->get<std::string>(), args == parsed.end() || args->is_null() ? Json::object() : *args,
             std::move(reply));
}

}  // namespace qv
