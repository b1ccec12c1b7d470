// The contracts the demo market offers: USDT perpetuals with realistic bases.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::svc {

struct Instrument {
    std::string symbol;               // "BTCUSDT"
    std::string base;                 // "BTC", "1000PEPE"
    std::string name;                 // display name
    double anchor_price = 1;          // the level prices wander around
    int decimals = 2;                 // price tick = 10^-decimals
    double daily_volatility = 0.04;   // typical daily move as a fraction
    double daily_quote_volume = 1e8;  // typical 24 h turnover in USDT
    bool active = true;               // false: delisted, answers MARKET_INACTIVE
    uint64_t key = 0;                 // stable hash of the symbol: seeds its price path
};

class Catalogue {
public:
    // The built-in list.
    static Catalogue standard();

    const std::vector<Instrument>& all() const { return m_items; }
    const Instrument* find(std::string_view symbol) const;

private:
    std::vector<Instrument> m_items;
};

// The contract symbol rule: upper case, ends in "USDT", base of 1 to 28 letters or digits.
bool is_contract_symbol(std::string_view symbol);

uint64_t stable_hash(std::string_view text);

}  // namespace qv::svc
