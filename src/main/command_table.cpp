#include "command_table.h"

namespace qv {

namespace {

bool has_type(const Json& value, ArgType type) {
    switch (type) {
        case ArgType::String:
            return value.is_string();
        case ArgType::Boolean:
            return value.is_boolean();
        case ArgType::Number:
            return value.is_number();
        case ArgType::Object:
            return value.is_object();
    }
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

void CommandTable::add(Command command) {
    auto name = command.name;
    m_commands.insert_or_assign(std::move(name), std::move(command));
}

void CommandTable::dispatch(const std::string& name, const Json& args, Reply reply) const {
    const auto it = m_commands.find(name);
    if (it == m_commands.end()) return reply(fail(unknown_command_error(name)));
    if (!args.is_object()) return reply(fail(k_malformed_message_error));
    const Command& command = it->second;
    for (const auto& spec : command.args) {
        const auto arg = args.find(spec.name);
        if (arg == args.end()) return reply(fail(missing_argument_error(name, spec.name)));
        if (!has_type(*arg, spec.type)) return reply(fail(wrong_argument_error(name, spec.name)));
    }
    command.run(args, std::move(reply));
}

void CommandTable::dispatch_message(const std::string& message, Reply reply) const {
    const Json parsed = Json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return reply(fail(k_malformed_message_error));
    const auto name = parsed.find("name");
    if (name == parsed.end() || !name->is_string()) return reply(fail(k_malformed_message_error));
    const auto args = parsed.find("args");
    dispatch(name->get<std::string>(), args == parsed.end() || args->is_null() ? Json::object() : *args,
             std::move(reply));
}

}  // namespace qv
