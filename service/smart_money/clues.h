// Clues: the opening and adding moves of several wallets on one base within a window,
// grouped from the world's visible actions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "smart_money/world.h"

namespace qv::svc {

struct ClueMember {
    int64_t wallet_id = 0;
    Side side = Side::Long;
    int64_t amount_cents = 0;
    int64_t latest_ms = 0;
    int actions = 0;
};

struct Clue {
    std::string id;
    std::string kind;  // divergence | persistent | same_direction
    int base = 0;
    Side direction = Side::Long;
    int window_min = 60;
    int64_t long_cents = 0;
    int64_t short_cents = 0;
    int64_t started_ms = 0;
    int64_t latest_ms = 0;
    std::vector<ClueMember> members;  // larger amounts first
};

inline constexpr size_t kMaxClues = 30;
inline constexpr size_t kMaxClueMembers = 20;

// The clues of the window ending at the world time, newest first; the exact-ratio bases
// are always among them when they qualify.
std::vector<Clue> find_clues(SmartWorld& world, int window_min, std::optional<int> base, int64_t now_ms);

}  // namespace qv::svc
