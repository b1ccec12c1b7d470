// The demo service's outgoing mail: instead of sending e-mail it prints each message on
// the console and appends it to DIR/mailbox.txt, one line per message, so a person or an
// end-to-end test can read the code.
#pragma once

#include <cstdint>
#include <string>

#include "core/console.h"
#include "result.h"

namespace qv::svc {

class Mailbox {
public:
    Mailbox(std::string path, const Console& console);

    // Line format: "<ISO time> to=<address> purpose=<purpose> code=<code>".
    Status deliver(const std::string& address, const std::string& purpose, const std::string& code, int64_t now_ms);
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    const Console& m_console;
};

std::string iso_time(int64_t ms);

}  // namespace qv::svc
