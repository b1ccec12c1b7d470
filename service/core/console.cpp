/*
 * Writes each line through a sink; the default sink appends a newline on stdout and flushes it at
 * once, so a pipe reader sees every line immediately.
 */
#include "core/console.h"

#include <cstdio>

namespace qv::svc {

Console::Console()
    : m_sink([](const std::string& text) {
          std::fwrite(text.data(), 1, text.size(), stdout);
          std::fputc('\n', stdout);
          std::fflush(stdout);
      }) {}

Console::Console(Sink sink) : m_sink(std::move(sink)) {}

void Console::line(const std::string& text) const { m_sink(text); }

}  // namespace qv::svc
