#include "vault/recent_vault.hpp"

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "log/log.hpp"
#include "vault/vault_path.hpp"

namespace brevant::engine::vault {

RecentVaultRecord::RecentVaultRecord(std::filesystem::path data_dir)
    : file_(data_dir / "recent-vault.json") {
    // A save cut short by a crash leaves its temporary file; the record itself is still whole.
    std::error_code ec;
    std::filesystem::remove(file_.string() + ".tmp", ec);
}

std::optional<std::filesystem::path> RecentVaultRecord::load() const {
    std::ifstream in(file_);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    boost::system::error_code ec;
    const auto value = boost::json::parse(text.str(), ec);
    if (ec || !value.is_object()) return std::nullopt;
    const auto* path = value.as_object().if_contains("path");
    if (!path || !path->is_string() || path->as_string().empty()) return std::nullopt;
    // Written by us, but a file in the data folder is still outside input.
    auto normal = normal_vault_path(std::string_view(path->as_string()));
    return normal ? std::optional<std::filesystem::path>(std::move(*normal)) : std::nullopt;
}

void RecentVaultRecord::save(const std::filesystem::path& vault_path) const {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    const auto temp = file_.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << boost::json::serialize(boost::json::object{{"path", vault_path.string()}});
        if (!out.flush()) {
            log::warn("[Vault] Could not write {}", temp);
            return;
        }
    }
    std::filesystem::rename(temp, file_, ec);
    if (ec) log::warn("[Vault] Could not replace {}: {}", file_.string(), ec.message());
}

}  // namespace brevant::engine::vault
