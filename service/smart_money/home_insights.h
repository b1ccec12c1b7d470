// The home dashboard's smart-money answer: the freshest clues, named actions, the positions
// observed per coin, and the account's followed wallets' recent actions.
#pragma once

#include "smart_money/answers.h"

namespace qv::svc {

json home_insights_json(Reader& reader);

}  // namespace qv::svc
