// The wallet detail answer: one wallet on one platform as the wallet screen shows it, with its
// positions at the demo market's prices, the stories of its latest episodes, its recent
// actions, its realised results over the window, the asking account's follow and the cursor
// that marks the wallet's actions read. Consistent with the feed: the same world, the same ids.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "smart_money/answers.h"
#include "smart_money/follows.h"

namespace qv::svc {

struct DetailAsk {
    std::string address;  // the stored key (wallet_key)
    std::string platform;
    int days = 30;
    std::optional<double> window_days;  // test setting: this window whatever was asked
};

json wallet_detail_json(Reader& reader, const DetailAsk& ask, const std::vector<Follow>& follows);

}  // namespace qv::svc
