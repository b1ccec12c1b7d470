// Reading the smart-money query strings: whole numbers, amounts, choices, venues and coins,
// keeping the first problem as a 400 answer; and the leaderboard's page cursors.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "http/api.h"
#include "smart_money/world.h"

namespace qv::svc {

inline constexpr double kMaxAmountUsd = 1e12;
inline constexpr int kMaxOffset = 100'000;

std::optional<int64_t> parse_whole(const std::string& text);
// A dollar amount from 0 to kMaxAmountUsd.
std::optional<double> parse_amount(const std::string& text);
// "<data version>.<offset>": a page cursor is only good for the data it was cut from.
std::optional<std::pair<int64_t, int64_t>> parse_cursor(const std::string& text);

class Query {
public:
    explicit Query(const Request& request) : m_request(request) {}

    int whole(const char* name, int fallback, int min, int max);
    int choice(const char* name, int fallback, std::initializer_list<int> allowed);
    std::string word(const char* name, const std::string& fallback, std::initializer_list<const char*> allowed);
    bool flag(const char* name);
    double amount(const char* name);
    std::optional<std::string> platform();
    std::optional<int> base(const SmartWorld& world);

    bool ok() const { return !m_failure; }
    Response failure() const { return *m_failure; }

private:
    void refuse(std::string message);
    const Request& m_request;
    std::optional<Response> m_failure;
};

}  // namespace qv::svc
