// The action feed: the last day's actions that pass the filters, largest first ("important") or
// newest first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "smart_money/answers.h"

namespace qv::svc {

struct FeedFilter {
    std::optional<std::string> platform;
    std::optional<int> base;
    double min_amount = 0;
    bool only_verified = false;
    bool only_followed = false;
    bool only_open = false;
};

std::vector<const WalletAction*> feed_matches(Reader& reader, const FeedFilter& filter, bool important);

}  // namespace qv::svc
