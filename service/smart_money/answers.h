// The smart-money answers' records, built from the world, the identities and the account's
// follows: actions, named actions, clues, followed wallets with their unread counts, and the
// sources' data status. Every service text may carry markup under --test-hostile-texts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "http/api.h"
#include "routes/context.h"
#include "smart_money/clues.h"
#include "smart_money/follows.h"
#include "smart_money/identities.h"
#include "smart_money/world.h"

namespace qv::svc {

// Markup a client must show as text, never as HTML (test setting).
struct HostileTexts {
    bool on = false;
    std::string wrap(const std::string& text, const char* markup) const { return on ? markup + text : text; }
};

// Everything the smart-money routes share.
struct Smart {
    ServiceContext& context;
    SmartWorld world;
    IdentityStore identities;
    FollowStore follows;
    HostileTexts hostile;
};

const char* action_text(ActionKind kind, Side side);
json identity_json(const Smart& smart, const Identity& identity);

// One request's view of the world: the identities and the wallets the account follows.
struct Reader {
    Smart& smart;
    const Request& request;
    std::map<int64_t, Identity> identities;
    std::set<int64_t> followed;  // wallet ids the account follows

    json identity_of(int64_t wallet_id) const;
    json action(const WalletAction& action);
    json named_action(const WalletAction& record);
    json clue(const Clue& clue);
};

// Loads what every answer needs: seeded identities and the account's followed wallets.
std::optional<Reader> open_reader(Smart& smart, const Request& request, Response& failure);
// Later actions of the followed wallet that meet its amount and kinds and are not read.
int64_t unread_count(Smart& smart, const Follow& follow, int64_t now_ms);
json follow_json(Reader& reader, const Follow& follow);
int64_t total_unread(Smart& smart, int64_t user_id, int64_t now_ms, Response& failure, bool& failed);
json sources_json(Smart& smart, int64_t now_ms);
json clues_json(Reader& reader, int window_min, std::optional<int> base);
json named_actions_json(Reader& reader, int window_min, std::optional<int> base, size_t limit);

}  // namespace qv::svc
