// The self-check commands as a normal run answers them.
#pragma once

#include "command_table.h"
#include "settings.h"

namespace qv {

inline constexpr const char* k_smoke_only_error = "仅构建检查可用";

void add_smoke_commands(CommandTable& table, const Settings& settings);

}  // namespace qv
