// The venues the smart-money observation covers and the address families of their wallets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::svc {

enum class AddressFamily { None, Evm, Dydx, Base58, Stark };

struct Platform {
    std::string_view id;     // "hyperliquid"
    std::string_view label;  // "Hyperliquid"
    AddressFamily family;
};

inline constexpr std::array<Platform, 12> kPlatforms = {{
    {"hyperliquid", "Hyperliquid", AddressFamily::Evm},
    {"lighter", "Lighter", AddressFamily::Evm},
    {"gmx", "GMX", AddressFamily::Evm},
    {"dydx", "dYdX", AddressFamily::Dydx},
    {"gtrade", "gTrade · Arbitrum", AddressFamily::Evm},
    {"pacifica", "Pacifica", AddressFamily::Base58},
    {"gtrade_base", "gTrade · Base", AddressFamily::Evm},
    {"gtrade_polygon", "gTrade · Polygon", AddressFamily::Evm},
    {"gmx_avalanche", "GMX · Avalanche", AddressFamily::Evm},
    {"paradex", "Paradex · 公开金库", AddressFamily::Stark},
    {"veranta", "Veranta", AddressFamily::Evm},
    {"ostium", "Ostium", AddressFamily::Evm},
}};

const Platform* find_platform(std::string_view id);

// "0x" + 40 hex: EVM; "dydx1" + 38–64 of a-z0-9: dYdX; base-58 decoding to exactly 32 bytes;
// "0x" + 41–64 hex strictly between 0 and the STARK field prime: Paradex.
AddressFamily address_family(std::string_view address);
bool is_wallet_on_platform(std::string_view platform, std::string_view address);
// The platform an address of this family belongs to when none is named (EVM: hyperliquid).
std::string_view home_platform(AddressFamily family);
// The key a wallet is stored under: "0x" addresses lower-cased, others as they are.
std::string wallet_key(std::string_view address);

// Address makers for the demo world, from 64-bit random words.
std::string make_evm_address(uint64_t a, uint64_t b, uint64_t c);
std::string make_dydx_address(uint64_t a, uint64_t b, uint64_t c, uint64_t d);
std::string make_base58_key(const std::array<uint8_t, 32>& bytes);
std::string make_stark_address(uint64_t a, uint64_t b, uint64_t c, uint64_t d);

}  // namespace qv::svc
