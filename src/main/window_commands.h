// The window operations as bridge commands ("window.*").
#pragma once

#include "command_table.h"
#include "host_window.h"

namespace qv {

inline constexpr double k_max_window_extent = 16384;
inline constexpr const char* k_bad_window_size_error = "窗口尺寸无效";

void add_window_commands(CommandTable& table, HostWindow& window);

}  // namespace qv
