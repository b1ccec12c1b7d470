// Named commands that the embedded page calls over the IPC bridge: a JSON object of named
// arguments in, a JSON value or a Chinese error text out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "result.h"

namespace qv {

using Json = nlohmann::json;

// `Id` is a whole number from 1 to 2^53, the largest the page's numbers hold exactly; read it with
// `id_argument` once the table has checked it.
enum class ArgType { String, Boolean, Number, Object, Id };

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
    // A second command with a name already taken is refused (the first one stays) and remembered:
    // the host refuses to start with a table that had to refuse one.
    void add(Command command);
    bool contains(const std::string& name) const { return m_commands.count(name) != 0; }
    const std::vector<std::string>& refused() const { return m_refused; }

    // Checks the name and every declared argument before the command runs.
    void dispatch(const std::string& name, const Json& args, Reply reply) const;

    // A raw message from the page: {"name": text, "args": object}.
    void dispatch_message(const std::string& message, Reply reply) const;

private:
    std::map<std::string, Command, std::less<>> m_commands;
    std::vector<std::string> m_refused;
};

// The value of an argument declared as ArgType::Id.
std::uint64_t id_argument(const Json& value);

// The bridge's own error texts.
std::string unknown_command_error(const std::string& name);
std::string missing_argument_error(const std::string& command, const std::string& arg);
std::string wrong_argument_error(const std::string& command, const std::string& arg);
inline constexpr const char* k_malformed_message_error = "命令格式无效";

}  // namespace qv
