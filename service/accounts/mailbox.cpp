/*
 * Delivers challenge codes by appending one text line per message to the file at `m_path`, then
 * echoing the same line on the console. `iso_time` builds the UTC timestamp at the start of each
 * line, with millisecond precision.
 */
#include "accounts/mailbox.h"

#include <cstdio>
#include <ctime>

#include "core/clock.h"

namespace qv::svc {

Mailbox::Mailbox(std::string path, const Console& console) : m_path(std::move(path)), m_console(console) {}

Status Mailbox::deliver(const std::string& address, const std::string& purpose, const std::string& code,
                        int64_t now_ms) {
    const std::string line = iso_time(now_ms) + " to=" + address + " purpose=" + purpose + " code=" + code;
    // Append mode opens the file fresh on each call and never truncates it, so earlier messages
    // stay and each new line goes at the end.
    FILE* file = std::fopen(m_path.c_str(), "a");
    if (!file) return fail("cannot open mailbox " + m_path);
    std::fprintf(file, "%s\n", line.c_str());
    // Buffered data may be written only at close, so a failed `fclose` is treated as a failed
    // delivery.
    const bool written = std::fclose(file) == 0;
    if (!written) return fail("cannot write mailbox " + m_path);
    // Announced once it is in the file: whoever follows the console may read the mailbox at once.
    m_console.line("[mail] " + line);
    return Ok{};
}

std::string iso_time(int64_t ms) {
    // The millisecond field is `ms` minus whole seconds times 1000. For 1500 ms this gives second
    // 1 and 500 ms, printed as .500Z.
    const std::time_t seconds = static_cast<std::time_t>(floor_div(ms, 1000));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(ms - floor_div(ms, 1000) * 1000));
    return buffer;
}

}  // namespace qv::svc
