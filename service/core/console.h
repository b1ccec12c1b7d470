// Where the service talks to the person running it: stdout, flushed line by line because
// tests and scripts read it through a pipe.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace qv::svc {

class Console {
public:
    using Sink = std::function<void(const std::string&)>;

    // Default: stdout.
    Console();
    explicit Console(Sink sink);

    void line(const std::string& text) const;

private:
    Sink m_sink;
};

}  // namespace qv::svc
