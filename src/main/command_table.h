// Named commands that the embedded page calls over the IPC bridge: a JSON object of named
// arguments in, a JSON value or a Chinese error text out.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "result.h"

namespace qv {

using Json = nlohmann::json;

enum class ArgType { String, Boolean, Number, Object };

struct ArgSpec {
    std::string name;
    ArgType type;
};

// Answers exactly once, possibly later (dialogs, keychain, network).
using Reply = std::function<void(Result<Json>)>;
using CommandRun = std::function<void(const Json& args, Reply reply)>;

struct Command {
    std::string name;
    std::vector<ArgSpec> args;
    CommandRun run;
};

class CommandTable {
public:
    void add(Command command);
    bool contains(const std::string& name) const { return m_commands.count(name) != 0; }

    // Checks the name and every declared argument before the command runs.
    void dispatch(const std::string& name, const Json& args, Reply reply) const;

    // A raw message from the page: {"name": text, "args": object}.
    void dispatch_message(const std::string& message, Reply reply) const;

private:
    std::map<std::string, Command, std::less<>> m_commands;
};

// The bridge's own error texts.
std::string unknown_command_error(const std::string& name);
std::string missing_argument_error(const std::string& command, const std::string& arg);
std::string wrong_argument_error(const std::string& command, const std::string& arg);
inline constexpr const char* k_malformed_message_error = "命令格式无效";

}  // namespace qv
