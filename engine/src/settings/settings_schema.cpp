/*
 * Holds the table of engine settings and decides what may be stored under them. The table is built
 * once, on first use, and then shared read-only; lookup by key, the secret test and the
 * reserved-name test all go through it, ignoring case. A changed value passes validate_value with
 * its entry: length and emptiness first, then the check for its kind, then the entry's pattern,
 * and the first broken rule comes back as a sentence for the user. Current values are neither read
 * nor written here.
 */
#include "settings/settings_schema.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <regex>
#include <tuple>

#include "settings/time_zones.hpp"

namespace brevant::engine::settings {

namespace {

// The cast matters: tolower is undefined for negative values, which is what bytes above 127 are
// where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

constexpr std::string_view kUrlPattern = "^(?i)https?://[^\\s]+$";
constexpr std::string_view kUrlHint = "use an address starting with http:// or https://";

std::vector<SettingEntry> build() {
    std::vector<SettingEntry> s;
    int order = 0;
    // Numbers the entries 10, 20, 30 and so on as they are added, overwriting any order set in the
    // entry itself. The place of an add call therefore decides its order, and inserting one
    // renumbers those after it.
    auto add = [&](SettingEntry entry) {
        entry.order = (order += 10);
        s.push_back(std::move(entry));
    };
    // The default is taken from the host while the table is being built, so a zone changed on the
    // host later shows up here only after a restart.
    add({.key = std::string(kTimeZoneKey),
         .label = "Time zone",
         .area = "Time zones",
         .kind = "TimeZone",
         .default_value = system_zone(),
         .required = true,
         .description = "Zone in which job schedules run and days begin"});
    add({.key = std::string(kBridgeUrlKey),
         .label = "Terminal bridge address",
         .area = "MetaTrader",
         .max_length = 300,
         .pattern = std::string(kUrlPattern),
         .pattern_hint = std::string(kUrlHint),
         .description = "Base address of the trading terminal bridge the terminal sync job asks; "
                        "empty when no terminal is connected"});
    // validate_value has no branch for this kind and the entry sets no limit of its own, so only
    // kMaxValueLength bounds the value.
    add({.key = "MetaTrader.SyncSymbols",
         .label = "Symbols to sync",
         .area = "MetaTrader",
         .kind = "MetaSymbolList",
         .description = "Metasymbols whose rates the terminal sync job pulls"});
    // The order inside the value has meaning, as the first name is the primary. Keep the default
    // equal to one of the names in crypto_sources(), or it would fail its own check when saved.
    add({.key = std::string(kCryptoSourcesKey),
         .label = "Crypto data sources",
         .area = "Exchanges",
         .kind = "CryptoSources",
         .default_value = "Hyperliquid",
         .required = true,
         .description = "Market-data providers of the crypto screens, the primary first"});
    add({.key = "Exchange.Hyperliquid.BaseUrl",
         .label = "Hyperliquid address",
         .area = "Exchanges",
         .default_value = "https://api.hyperliquid.xyz",
         .max_length = 300,
         .pattern = std::string(kUrlPattern),
         .pattern_hint = std::string(kUrlHint),
         .description = "Base address of the Hyperliquid API"});
    add({.key = "Exchange.Kucoin.BaseUrl",
         .label = "KuCoin address",
         .area = "Exchanges",
         .default_value = "https://api.kucoin.com",
         .max_length = 300,
         .pattern = std::string(kUrlPattern),
         .pattern_hint = std::string(kUrlHint),
         .description = "Base address of the KuCoin API"});
    add({.key = "Exchange.Kucoin.FuturesBaseUrl",
         .label = "KuCoin futures address",
         .area = "Exchanges",
         .default_value = "https://api-futures.kucoin.com",
         .max_length = 300,
         .pattern = std::string(kUrlPattern),
         .pattern_hint = std::string(kUrlHint),
         .description = "Base address of the KuCoin futures API"});
    // The kind alone makes a value secret, since is_secret_key looks at nothing else; a new
    // credential added without it would be treated as plain text.
    add({.key = "Exchange.Kucoin.ApiKey",
         .label = "KuCoin API key",
         .area = "Exchanges",
         .kind = "Secret",
         .max_length = 200,
         .description = "API key of the KuCoin account"});
    add({.key = "Exchange.Kucoin.ApiSecret",
         .label = "KuCoin API secret",
         .area = "Exchanges",
         .kind = "Secret",
         .max_length = 200,
         .description = "API secret of the KuCoin account"});
    add({.key = "Exchange.Kucoin.ApiPassphrase",
         .label = "KuCoin API passphrase",
         .area = "Exchanges",
         .kind = "Secret",
         .max_length = 200,
         .description = "API passphrase of the KuCoin account"});
    add({.key = "Portfolio.FearGreedBaseUrl",
         .label = "Fear & Greed index address",
         .area = "Exchanges",
         .max_length = 300,
         .pattern = std::string(kUrlPattern),
         .pattern_hint = std::string(kUrlHint),
         .description = "Base address of a crypto fear-and-greed index answering /fng/?limit=N, "
                        "such as https://api.alternative.me; empty when the rebalancing plan "
                        "goes without it"});
    add({.key = "Portfolio.AltSeasonBaseUrl",
         .label = "Alt-season index address",
         .area = "Exchanges",
         .max_length = 300,
         .pattern = std::string(kUrlPattern),
         .pattern_hint = std::string(kUrlHint),
         .description = "Base address of an alt-season index answering /altseason/?limit=N in the "
                        "same form as the fear-and-greed index; empty when the plan goes "
                        "without seasons"});
    add({.key = std::string(kBrainBaseUrlKey),
         .label = "AI model address",
         .area = "AI model",
         .max_length = 300,
         .pattern = std::string(kUrlPattern),
         .pattern_hint = std::string(kUrlHint),
         .description = "Base address of a server speaking the chat-completions API, such as "
                        "http://127.0.0.1:11434/v1 for a model on this computer; empty when no "
                        "AI model is used"});
    add({.key = std::string(kBrainModelKey),
         .label = "AI model name",
         .area = "AI model",
         .max_length = 200,
         .description = "Name of the model the server is asked to answer with"});
    add({.key = std::string(kBrainApiKeyKey),
         .label = "AI model API key",
         .area = "AI model",
         .kind = "Secret",
         .max_length = 500,
         .description = "API key sent to the AI model server; empty when it needs none"});
    // The value is a fraction, not a percentage: 4 % is entered as 0.04, and entering 4 is refused
    // by the maximum of 1.
    add({.key = "Statistics.RiskFreeRate",
         .label = "Risk-free rate",
         .area = "Statistics",
         .kind = "Decimal",
         .default_value = "0.04",
         .min = 0,
         .max = 1,
         .description = "Yearly risk-free rate (0.04 is 4 %) for Sharpe and Sortino ratios"});
    // Being required and having a minimum of 1 together keep both an empty value and 0 from
    // passing validation.
    add({.key = "Statistics.TradingDaysPerYear",
         .label = "Trading days per year",
         .area = "Statistics",
         .kind = "Integer",
         .default_value = "252",
         .required = true,
         .min = 1,
         .max = 366,
         .description = "Days used to annualise daily returns"});
    add({.key = "Spending.DuplicateWindowDays",
         .label = "Duplicate window (days)",
         .area = "Spending",
         .kind = "Integer",
         .default_value = "7",
         .min = 0,
         .max = 60,
         .description = "Days before and after a statement line in which a booking of the same "
                        "amount counts as a possible duplicate"});
    add({.key = "FloatWallet.DailyCapUsd",
         .label = "Daily withdrawal cap (USD)",
         .area = "Float wallet",
         .kind = "Decimal",
         .default_value = "1000",
         .min = 0,
         .description = "Most the float wallet sends out in one day"});
    // The upper limit of 10080 minutes is 7 days (7 * 24 * 60).
    add({.key = "FloatWallet.WithdrawalDelayMinutes",
         .label = "Withdrawal delay (minutes)",
         .area = "Float wallet",
         .kind = "Integer",
         .default_value = "60",
         .min = 0,
         .max = 10080,
         .description = "Time a withdrawal to a new address waits before it is sent"});
    // Clearing this is not the same as never setting it. The entry is not required, so an empty
    // value passes, and a row stored empty wins over this default in effective_value, which then
    // reports no node.
    add({.key = "FloatWallet.ThorchainHost",
         .label = "THORChain host",
         .area = "Float wallet",
         .default_value = "https://thornode.ninerealms.com",
         .max_length = 300,
         .pattern = std::string(kUrlPattern),
         .pattern_hint = std::string(kUrlHint),
         .description = "THORChain node the float wallet asks for swap quotes and follows its "
                        "swaps on; empty when none is used"});
    add({.key = "FloatWallet.KyberSwapUrl",
         .label = "KyberSwap address",
         .area = "Float wallet",
         .default_value = "https://aggregator-api.kyberswap.com",
         .max_length = 300,
         .pattern = std::string(kUrlPattern),
         .pattern_hint = std::string(kUrlHint),
         .description = "KyberSwap aggregator the float wallet asks for swaps within Ethereum; "
                        "empty when none is used"});
    // 100 basis points are 1 %, so the default of 300 allows a cost of 3 %, or 30 on a swap worth
    // 1000, and the limit of 5000 is 50 %.
    add({.key = "FloatWallet.SwapMaxCostBps",
         .label = "Most a swap may cost (bps)",
         .area = "Float wallet",
         .kind = "Integer",
         .default_value = "300",
         .min = 0,
         .max = 5000,
         .description = "A swap quote costing more than this against mid prices, in basis "
                        "points, is refused"});
    add({.key = "FloatWallet.KucoinDestinations",
         .label = "KuCoin withdrawal destinations",
         .area = "Float wallet",
         .kind = "Boolean",
         .default_value = "true",
         .description = "Lets the float wallet withdraw to your own KuCoin deposit addresses, read "
                        "from KuCoin with its API keys"});
    add({.key = "FloatWallet.SignalMirror",
         .label = "Signal Mirror",
         .area = "Float wallet",
         .kind = "Boolean",
         .default_value = "false",
         .description = "Lets the Signal Mirror follow signals with the float's coins"});
    // The pattern takes spaces around the commas but not at the ends, and it is case-sensitive
    // because it lacks the (?i) marker: "H1, D1" passes, while "h1" and "H1,,D1" are refused. An
    // empty value passes too, as it never reaches the pattern.
    add({.key = "FloatWallet.SignalMirrorTimeframes",
         .label = "Signal Mirror timeframes",
         .area = "Float wallet",
         .default_value = "H1,H4,D1",
         .max_length = 20,
         .pattern = "^(H1|H4|D1)( *, *(H1|H4|D1))*$",
         .pattern_hint = "list H1, H4 or D1, separated by commas",
         .description = "Signal timeframes the Signal Mirror follows"});
    // The nodes the float wallet reads balances from; none is set until the user names one.
    for (const auto& [key, label, what] :
         {std::tuple{"FloatWallet.BitcoinApiUrl", "Bitcoin node address",
                     "Esplora-style Bitcoin API (for example https://blockstream.info/api)"},
          std::tuple{"FloatWallet.EthereumRpcUrl", "Ethereum node address",
                     "Ethereum JSON-RPC endpoint"},
          std::tuple{"FloatWallet.TronApiUrl", "Tron node address", "Tron HTTP API"}})
        add({.key = key,
             .label = label,
             .area = "Float wallet",
             .max_length = 300,
             .pattern = std::string(kUrlPattern),
             .pattern_hint = std::string(kUrlHint),
             .description = std::string(what) +
                            " the float wallet reads its balances from; empty when none is used"});
    // The Path kind makes validate_value insist on an absolute path, since a relative one would
    // depend on the directory the process runs in. Empty is accepted before that check.
    add({.key = std::string(kBackupFolderKey),
         .label = "Backup folder",
         .area = "Advanced",
         .kind = "Path",
         .max_length = 1000,
         .description = "Folder of the vault backups; empty for the backups folder beside the "
                        "vault"});
    // The minimum of 1 keeps out a count of 0, under which no backup would be kept.
    add({.key = std::string(kBackupKeepKey),
         .label = "Backups kept",
         .area = "Advanced",
         .kind = "Integer",
         .default_value = "7",
         .required = true,
         .min = 1,
         .max = 365,
         .description = "Newest backups kept per vault; older ones are deleted"});
    add({.key = std::string(kHostLogKey),
         .label = "Desktop host log file",
         .area = "Advanced",
         .kind = "Path",
         .max_length = 1000,
         .description = "Log file of the desktop host, shown on the logs screen"});
    return s;
}

// Tests the whole text against a regex before converting, because strtod alone would also take
// leading spaces, hex, "nan" or "1e3" and would stop quietly at trailing text. Whole numbers may
// have a minus but no plus; decimals may have either sign and may lack digits on one side of the
// point, as in "5." or ".5".
bool parse_number(std::string_view v, bool integer, double& out) {
    std::string t(v);
    if (t.empty()) return false;
    if (integer) {
        static const std::regex re("^-?[0-9]+$");
        if (!std::regex_match(t, re)) return false;
    } else {
        static const std::regex re("^[-+]?([0-9]+([.][0-9]*)?|[.][0-9]+)$");
        if (!std::regex_match(t, re)) return false;
    }
    // A run of digits too long for a double becomes infinity here, so the finite test turns
    // overflow into a refusal.
    out = std::strtod(t.c_str(), nullptr);
    return std::isfinite(out);
}

// Gives the end of a range for the error sentence. A missing bound shows as infinity, with low
// choosing the sign, so a setting with only a minimum of 0 still reads as a complete range.
std::string bound_text(const std::optional<double>& b, bool low) {
    if (!b) return low ? "−∞" : "∞";
    return fmt::format("{}", *b);
}

}  // namespace

// The local static is initialised once even when several threads arrive together. The vector does
// not change afterwards, so the pointers find_entry hands out stay valid while the program runs.
const std::vector<SettingEntry>& settings_schema() {
    static const std::vector<SettingEntry> schema = build();
    return schema;
}

// Returns null for a key the schema does not have, which is normal for raw rows, so test the
// result before using it.
const SettingEntry* find_entry(std::string_view key) {
    const auto k = lower(key);
    for (const auto& s : settings_schema())
        if (lower(s.key) == k) return &s;
    return nullptr;
}

// A key outside the schema counts as not secret.
bool is_secret_key(std::string_view key) {
    const auto* s = find_entry(key);
    return s && s->kind == "Secret";
}

const std::vector<std::string>& crypto_sources() {
    static const std::vector<std::string> names{"Hyperliquid", "Kucoin", "Binance", "Bybit",
                                                "Kraken"};
    return names;
}

// Returns nothing when the value may be stored, otherwise the sentence for the first rule it
// breaks. The value is only judged, not trimmed or rewritten, so accepted text keeps its spaces
// and letter case. is_zone is called just for a non-empty TimeZone value.
std::optional<std::string> validate_value(const SettingEntry& entry, std::string_view value,
                                          bool (*is_zone)(std::string_view)) {
    // This limit holds for every kind, including those without a max_length, and it comes first so
    // that the regex work further down stays bounded.
    if (value.size() > kMaxValueLength)
        return fmt::format("{} must be at most {} characters.", entry.label, kMaxValueLength);
    // Empty input is settled here and goes no further. Without this step an optional number would
    // fail parse_number and an optional address would fail its pattern, so neither could be
    // cleared.
    if (value.empty()) {
        // Comes before the general required test so that the user gets this sentence and not "is
        // required".
        if (entry.kind == "CryptoSources") return std::string("Choose at least one exchange.");
        if (entry.required) return fmt::format("{} is required.", entry.label);
        return std::nullopt;
    }
    if (entry.max_length && value.size() > static_cast<std::size_t>(*entry.max_length))
        return fmt::format("{} must be at most {} characters.", entry.label, *entry.max_length);
    // Both bounds are inclusive: with 1 to 366, "366" passes and "367" is refused. A bound that is
    // not set is skipped.
    if (entry.kind == "Integer" || entry.kind == "Decimal") {
        double n = 0;
        if (!parse_number(value, entry.kind == "Integer", n))
            return entry.label +
                   (entry.kind == "Integer" ? " must be a whole number." : " must be a number.");
        if ((entry.min && n < *entry.min) || (entry.max && n > *entry.max))
            return fmt::format("{} must be between {} and {}.", entry.label,
                               bound_text(entry.min, true), bound_text(entry.max, false));
    } else if (entry.kind == "Path") {
        // What counts as absolute depends on the platform the engine runs on. Whether the path
        // exists is not looked at.
        if (!std::filesystem::path(std::string(value)).is_absolute())
            return fmt::format("{} must be a full path.", entry.label);
    } else if (entry.kind == "Boolean") {
        // Letter case is ignored but the text is kept as typed, so a stored value may read "True".
        const auto l = lower(value);
        if (l != "true" && l != "false") return std::string("Invalid value.");
    } else if (entry.kind == "TimeZone") {
        if (!is_zone(value))
            return fmt::format("{}: {} is not a time zone of this computer.", entry.label, value);
    } else if (entry.kind == "CryptoSources") {
        // Each listed name must be a known provider; the first is the primary.
        std::string_view rest = value;
        // Takes one name per turn. For "Hyperliquid, kucoin" the comma is at 11, the first name is
        // "Hyperliquid" and the rest is " kucoin", which is trimmed, matches "Kucoin" ignoring
        // case and leaves the rest empty, ending the loop. An empty name between two commas is
        // refused.
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            // Without a comma the position is npos, and substr then yields the whole remainder as
            // the last name.
            auto name = rest.substr(0, comma);
            while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
            while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
            const auto& known = crypto_sources();
            if (name.empty() || std::none_of(known.begin(), known.end(), [&](const auto& k) {
                    return lower(k) == lower(name);
                }))
                return fmt::format("{}: {} is not a known exchange.", entry.label, name);
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
    }
    // Applies to any kind whose entry has a pattern, after the kind's own check has passed.
    if (!entry.pattern.empty()) {
        std::string pattern = entry.pattern;
        auto flags = std::regex::ECMAScript;
        const bool anchored = pattern.starts_with("^");
        const std::size_t at = anchored ? 1 : 0;
        if (pattern.compare(at, 4, "(?i)") == 0) {
            pattern.erase(at, 4);
            flags |= std::regex::icase;
        }
        // regex_search accepts a match anywhere in the value, so a pattern must carry its own ^
        // and $ to cover the whole text. The hint is placed between a colon and a full stop, so
        // write it in lower case without an end mark.
        if (!std::regex_search(std::string(value), std::regex(pattern, flags)))
            return fmt::format("{}: {}.", entry.label,
                               entry.pattern_hint.empty() ? "invalid format" : entry.pattern_hint);
    }
    return std::nullopt;
}

bool valid_row_name(std::string_view name) {
    if (name.empty() || name.size() > 100) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
    });
}

// Tells whether a raw row name would collide with a name the engine keeps for itself. Letter case
// is ignored throughout, so "Positions" and "timezone" are both reserved.
bool is_reserved_row_name(std::string_view name) {
    const auto l = lower(name);
    if (find_entry(name)) return true;
    for (std::string_view r : {"positions", "version", "deals_backfill"})
        if (l == r) return true;
    // The dot is part of the prefix: "risk.limit" is reserved, while "risk" and "riskfree" are
    // not.
    return l.starts_with("update.") || l.starts_with("risk.");
}

}  // namespace brevant::engine::settings
