/*
 * Reads the exchange connection from the settings of the open vault and holds the process-wide
 * connector. The configuration is built afresh on each call, so changed settings apply to the next
 * request, while the connector lives on between calls.
 */
#include "exchange/exchange_config.hpp"

#include <cstdlib>

#include "settings/settings_store.hpp"

namespace brevant::engine::exchange {

namespace {

// The certificate authority for exchange addresses signed by a private one (tests, proxies).
std::string ca_file() {
    const char* v = std::getenv("BREVANT_EXCHANGE_CA_FILE");
    return v ? std::string(v) : std::string();
}

std::string trimmed_base(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

std::expected<ConnectorConfig, Offline> read_config(Services& s, bool need_keys) {
    auto* vault = s.vaults.current();
    if (!vault) return std::unexpected(Offline{"Open a vault first.", "vault.none_open"});
    auto value = [&](std::string_view key) {
        auto v = settings::effective_value(vault->db, key);
        // A setting that cannot be read becomes an empty string and is then caught by the checks
        // below.
        return v ? *v : std::string();
    };
    ConnectorConfig config;
    config.spot_base = trimmed_base(value("Exchange.Kucoin.BaseUrl"));
    config.futures_base = trimmed_base(value("Exchange.Kucoin.FuturesBaseUrl"));
    config.credentials = {value("Exchange.Kucoin.ApiKey"), value("Exchange.Kucoin.ApiSecret"),
                          value("Exchange.Kucoin.ApiPassphrase")};
    config.http.ca_file = ca_file();
    // Keys are checked before the addresses, so with both missing the user is told about the keys
    // first.
    if (need_keys && !config.credentials.complete())
        return std::unexpected(Offline{std::string(kNoKeys), "exchange.not_configured"});
    if (config.spot_base.empty() || config.futures_base.empty())
        return std::unexpected(
            Offline{"The KuCoin address is not set in Settings.", "exchange.no_address"});
    return config;
}

std::shared_ptr<Connector> shared_connector() {
    // Built on first use; the language makes that initialisation happen once even when several
    // threads arrive together.
    static const auto connector = std::make_shared<Connector>();
    return connector;
}

}  // namespace brevant::engine::exchange
