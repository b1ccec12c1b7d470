/*
 * Builds the fixed instrument list from three groups: a table of entries with set price and
 * turnover, a long tail whose price and turnover come from a hash of the symbol, and a short
 * inactive list. make() derives each instrument's key, price decimals, daily turnover and daily
 * volatility. standard() appends the three groups in that order, and find() looks up a symbol. All
 * derived values come from stable_hash, so the same names give the same instruments on every run.
 */
#include "market/catalogue.h"

#include <algorithm>
#include <cmath>

namespace qv::svc {
namespace {

struct Known {
    const char* base;
    const char* name;
    double price;         // 0: derived from the base's hash
    double volume_musdt;  // 24 h turnover in millions of USDT; 0: derived
};

// Majors with their usual price levels; the long tail gets levels derived from the name.
constexpr Known kKnown[] = {
    {"BTC", "Bitcoin", 96500, 14000},
    {"ETH", "Ethereum", 3350, 9000},
    {"BNB", "BNB", 655, 600},
    {"SOL", "Solana", 182, 3200},
    {"XRP", "XRP", 2.31, 1900},
    {"DOGE", "Dogecoin", 0.318, 1500},
    {"ADA", "Cardano", 0.92, 650},
    {"TRX", "TRON", 0.245, 180},
    {"SUI", "Sui", 3.82, 900},
    {"LINK", "Chainlink", 21.4, 520},
    {"AVAX", "Avalanche", 36.2, 480},
    {"DOT", "Polkadot", 6.85, 260},
    {"LTC", "Litecoin", 104.5, 420},
    {"ATOM", "Cosmos", 6.42, 160},
    {"NEAR", "NEAR Protocol", 4.91, 300},
    {"ARB", "Arbitrum", 0.71, 260},
    {"OP", "Optimism", 1.86, 210},
    {"TON", "Toncoin", 5.12, 190},
    {"BCH", "Bitcoin Cash", 438, 350},
    {"ETC", "Ethereum Classic", 25.8, 200},
    {"FIL", "Filecoin", 4.93, 180},
    {"APT", "Aptos", 8.74, 240},
    {"INJ", "Injective", 21.9, 210},
    {"AAVE", "Aave", 318, 420},
    {"UNI", "Uniswap", 13.2, 330},
    {"1000PEPE", "Pepe", 0.01742, 1600},
    {"1000SHIB", "Shiba Inu", 0.02156, 420},
    {"1000BONK", "Bonk", 0.0291, 380},
    {"1000FLOKI", "Floki", 0.1582, 260},
    {"1000SATS", "SATS", 0.000271, 90},
    {"1000RATS", "RATS", 0.0812, 60},
    {"1000LUNC", "Terra Classic", 0.0932, 70},
    {"1000XEC", "eCash", 0.0341, 30},
    {"1000CAT", "Simon's Cat", 0.0336, 55},
    {"1000CHEEMS", "Cheems", 0.00142, 25},
    {"1000WHY", "WHY", 0.000081, 20},
    {"1000X", "X Empire", 0.0611, 35},
    {"1000000MOG", "Mog Coin", 1.62, 45},
    {"1MBABYDOGE", "Baby Doge Coin", 0.00238, 40},
    {"WIF", "dogwifhat", 1.92, 700},
    {"HYPE", "Hyperliquid", 24.6, 800},
    {"TAO", "Bittensor", 452, 260},
    {"RENDER", "Render", 7.12, 190},
    {"FET", "Artificial Superintelligence", 1.31, 280},
    {"ORDI", "ORDI", 27.4, 230},
};

// The long tail: real contract bases; prices and turnover derived from the name.
constexpr const char* kOthers[] = {
    "1INCH",  "ACE",      "ACH",     "ACT",     "AERO",    "AEVO",  "AGLD",   "AI",      "AI16Z",  "AIXBT",   "ALGO",
    "ALICE",  "ALPHA",    "ALT",     "ANIME",   "ANKR",    "APE",   "API3",   "AR",      "ARK",    "ARKM",    "ARPA",
    "ASTR",   "ATA",      "AUCTION", "AXL",     "AXS",     "BAKE",  "BAL",    "BAND",    "BANANA", "BAT",     "BB",
    "BEL",    "BERA",     "BICO",    "BIGTIME", "BIO",     "BLAST", "BLUR",   "BNT",     "BOME",   "BRETT",   "BSV",
    "C98",    "CAKE",     "CATI",    "CELO",    "CELR",    "CETUS", "CFX",    "CHR",     "CHZ",    "CKB",     "COMP",
    "COOKIE", "COS",      "COTI",    "COW",     "CRV",     "CTSI",  "CYBER",  "DASH",    "DEGEN",  "DENT",    "DEXE",
    "DOGS",   "DRIFT",    "DUSK",    "DYDX",    "DYM",     "EDU",   "EGLD",   "EIGEN",   "ENA",    "ENJ",     "ENS",
    "ETHFI",  "FARTCOIN", "FIDA",    "FLOW",    "FLUX",    "FORM",  "FXS",    "GALA",    "GAS",    "GLM",     "GMT",
    "GMX",    "GOAT",     "GRASS",   "GRT",     "GTC",     "GUN",   "HBAR",   "HFT",     "HIGH",   "HIVE",    "HMSTR",
    "HOOK",   "HOT",      "ICP",     "ICX",     "ID",      "ILV",   "IMX",    "IO",      "IOST",   "IOTA",    "IOTX",
    "IP",     "JASMY",    "JOE",     "JTO",     "JUP",     "KAIA",  "KAITO",  "KAS",     "KAVA",   "KDA",     "KMNO",
    "KNC",    "KSM",      "LAYER",   "LDO",     "LISTA",   "LPT",   "LQTY",   "LRC",     "LSK",    "LUMIA",   "MAGIC",
    "MANA",   "MANTA",    "MASK",    "ME",      "MELANIA", "MEME",  "MEW",    "MINA",    "MKR",    "MOODENG", "MORPHO",
    "MOVE",   "MOVR",     "MTL",     "MUBARAK", "NEIRO",   "NEO",   "NFP",    "NKN",     "NMR",    "NOT",     "OGN",
    "OM",     "OMNI",     "ONDO",    "ONE",     "ONG",     "ONT",   "ORCA",   "OXT",     "PARTI",  "PENDLE",  "PENGU",
    "PEOPLE", "PHB",      "PIXEL",   "PNUT",    "POL",     "POLYX", "POPCAT", "PORTAL",  "POWR",   "PYTH",    "QNT",
    "QTUM",   "RARE",     "RDNT",    "RED",     "REZ",     "RLC",   "RONIN",  "ROSE",    "RPL",    "RSR",     "RUNE",
    "RVN",    "S",        "SAFE",    "SAGA",    "SAND",    "SCR",   "SEI",    "SFP",     "SKL",    "SNX",     "SOLV",
    "SPELL",  "SPX",      "SSV",     "STG",     "STORJ",   "STRK",  "STX",    "SUN",     "SUPER",  "SUSHI",   "SXP",
    "SYN",    "SYS",      "T",       "THE",     "THETA",   "TIA",   "TNSR",   "TRB",     "TRU",    "TRUMP",   "TST",
    "TURBO",  "TWT",      "UMA",     "USUAL",   "VANA",    "VANRY", "VET",    "VIRTUAL", "VTHO",   "W",       "WAXP",
    "WLD",    "WOO",      "XAI",     "XLM",     "XMR",     "XTZ",   "XVG",    "XVS",     "YFI",    "YGG",     "ZEC",
    "ZEN",    "ZETA",     "ZIL",     "ZK",      "ZRO",     "ZRX",
};

// Delisted contracts: listed in the catalogue, but their market is closed.
constexpr const char* kInactive[] = {"SRM", "BTS"};

// Keeps the top 53 bits, which a double holds exactly, and scales them into [0, 1).
double unit_from_hash(uint64_t h) { return static_cast<double>(h >> 11) * 0x1.0p-53; }

int decimals_for(double price) {
    // This keeps about seven significant digits. 96500 gives floor(4.98) = 4, so 2 decimals; 3350
    // gives 3 decimals. 0.000081 gives floor(-4.09) = -5, so 11, which is clamped to 10.
    const int digits = 6 - static_cast<int>(std::floor(std::log10(price)));
    return std::clamp(digits, 1, 10);
}

bool is_meme(std::string_view base) {
    return base.starts_with("1000") || base.starts_with("1M") || base == "WIF" || base == "BOME" || base == "BRETT" ||
           base == "POPCAT" || base == "MEW" || base == "NEIRO" || base == "TURBO" || base == "PNUT" ||
           base == "GOAT" || base == "MOODENG" || base == "FARTCOIN" || base == "TRUMP";
}

Instrument make(std::string base, std::string name, double price, double volume_musdt) {
    Instrument item;
    item.symbol = base + "USDT";
    item.key = stable_hash(item.symbol);
    const double h1 = unit_from_hash(item.key);
    // A second value from the same key, so derived turnover and volatility do not follow the
    // derived price.
    const double h2 = unit_from_hash(item.key * 0x9E3779B97F4A7C15ull + 1);
    // Log-uniform between 0.02 and 40 USDT for the long tail.
    item.anchor_price = price > 0 ? price : std::exp(std::log(0.02) + h1 * (std::log(40.0) - std::log(0.02)));
    item.decimals = decimals_for(item.anchor_price);
    // Derived turnover runs from 4 to 124 million. Squaring h2 keeps most of the tail near the low
    // end.
    item.daily_quote_volume = (volume_musdt > 0 ? volume_musdt : 4 + 120 * h2 * h2) * 1e6;
    // An entry counts as major only with a set price and at least 500 million turnover. Table
    // entries below that get the meme or tail rate.
    const bool major = price > 0 && volume_musdt >= 500;
    // The tail rate varies with h2, from 0.055 up to 0.075.
    item.daily_volatility = major ? 0.032 : (is_meme(base) ? 0.085 : 0.055 + 0.02 * h2);
    // base is moved only here, because the symbol and is_meme read it above.
    item.base = std::move(base);
    item.name = std::move(name);
    return item;
}

}  // namespace

uint64_t stable_hash(std::string_view text) {
    // FNV-1a: fixed across platforms and runs, unlike std::hash.
    uint64_t h = 1469598103934665603ull;
    // Reading unsigned char keeps each byte in 0..255, whatever the signedness of char.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

bool is_contract_symbol(std::string_view symbol) {
    // Needs at least one base character before the four-character suffix.
    if (symbol.size() < 5 || !symbol.ends_with("USDT")) return false;
    const auto base = symbol.substr(0, symbol.size() - 4);
    // The base must be 1 to 28 characters, all uppercase letters or digits, so a lowercase base is
    // rejected.
    if (base.empty() || base.size() > 28) return false;
    return std::all_of(base.begin(), base.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

Catalogue Catalogue::standard() {
    Catalogue catalogue;
    for (const auto& known : kKnown)
        catalogue.m_items.push_back(make(known.base, known.name, known.price, known.volume_musdt));
    // Long-tail entries use the base as their name and derive everything else.
    for (const char* base : kOthers) catalogue.m_items.push_back(make(base, base, 0, 0));
    // Inactive entries come last, after the tail, and keep derived values like the tail's.
    for (const char* base : kInactive) {
        Instrument item = make(base, base, 0, 0);
        item.active = false;
        catalogue.m_items.push_back(std::move(item));
    }
    return catalogue;
}

// A linear scan in which the first match wins. The pointer stays valid while m_items is unchanged,
// and nullptr means the symbol is absent.
const Instrument* Catalogue::find(std::string_view symbol) const {
    for (const auto& item : m_items) {
        if (item.symbol == symbol) return &item;
    }
    return nullptr;
}

}  // namespace qv::svc
