// Prices on an instrument's tick (10^-decimals): every price the interpreter writes goes
// through here, in numbers and in text alike.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace qv::svc {

class PriceTicks {
public:
    explicit PriceTicks(int decimals) : m_decimals(decimals), m_scale(std::pow(10.0, decimals)) {}

    int decimals() const { return m_decimals; }
    double tick() const { return 1 / m_scale; }

    double round(double price) const { return std::round(price * m_scale) / m_scale; }
    double floor(double price) const { return std::floor(price * m_scale + 1e-6) / m_scale; }
    double ceil(double price) const { return std::ceil(price * m_scale - 1e-6) / m_scale; }
    // `price` moved by whole ticks.
    double step(double price, int ticks) const { return round(price + ticks / m_scale); }

    std::string text(double price) const {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*f", m_decimals, round(price));
        return buffer;
    }

private:
    int m_decimals;
    double m_scale;
};

}  // namespace qv::svc
