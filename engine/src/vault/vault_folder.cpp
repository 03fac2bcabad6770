/*
 * Decides which names may be used for vault files and lists the vaults in one folder. A name is
 * held first to the rule for plain file names, then to the two extensions; creating adds a missing
 * extension, opening demands one. The listing puts the names it finds through the same check as
 * opening, so it leaves out names that opening would refuse. No vault is opened here: whether one
 * is secured is read from its extension alone.
 */
#include "vault/vault_folder.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "server/url.hpp"
#include "vault/vault_store.hpp"

namespace brevant::engine::vault {

namespace {

NameProblem problem(std::string code, std::string sentence, boost::json::object params = {}) {
    return NameProblem{std::move(code), std::move(sentence), std::move(params)};
}

// Only the name is lowered, so the extension passed in must be lower case already. The strict >
// refuses a name that is nothing but the extension.
bool ends_with_extension(std::string_view name, std::string_view extension) {
    const std::string lower = server::ascii_lower(name);
    const std::string suffix = "." + std::string(extension);
    return lower.size() > suffix.size() && lower.ends_with(suffix);
}

std::expected<void, NameProblem> plain_name(std::string_view name) {
    if (name.empty()) return std::unexpected(problem("vault.name_empty", "Enter a file name."));
    const bool control = std::ranges::any_of(name, [](char c) {
        // Without the cast, bytes of UTF-8 letters are negative where char is signed and would
        // count as below 0x20.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
    // Two dots are refused anywhere, so a..b fails as well. The length is counted in bytes, which
    // accented letters use up faster.
    if (control || name.find_first_of("/\\") != std::string_view::npos ||
        name.find("..") != std::string_view::npos || name.front() == '.' || name.front() == ' ' ||
        name.back() == ' ' || name.size() > kMaxVaultNameBytes)
        return std::unexpected(problem("vault.name_invalid",
                                       "Use a plain file name: no folders, no \"..\", no control "
                                       "characters, at most 120 characters."));
    return {};
}

}  // namespace

std::expected<std::string, NameProblem> new_vault_file_name(std::string_view name, bool secured) {
    if (auto r = plain_name(name); !r) return std::unexpected(r.error());
    const std::string_view own = secured ? kSecuredExtension : kPlainExtension;
    const std::string_view other = secured ? kPlainExtension : kSecuredExtension;
    if (ends_with_extension(name, own)) return std::string(name);
    // Refused rather than extended, or the name would carry both extensions.
    if (ends_with_extension(name, other))
        return std::unexpected(problem(
            "vault.name_extension", "This kind of vault file ends with ." + std::string(own) + ".",
            {{"extension", own}}));
    std::string full = std::string(name) + "." + std::string(own);
    // The added extension can push a name that passed over the limit. plain_name is then sure to
    // fail on the longer name, so error() has a value to give.
    if (full.size() > kMaxVaultNameBytes) return std::unexpected(plain_name(full).error());
    return full;
}

std::expected<std::string, NameProblem> existing_vault_file_name(std::string_view name) {
    if (auto r = plain_name(name); !r) return std::unexpected(r.error());
    if (!ends_with_extension(name, kPlainExtension) &&
        !ends_with_extension(name, kSecuredExtension))
        return std::unexpected(
            problem("vault.extension",
                    "A vault file ends with ." + std::string(kPlainExtension) + " or ." +
                        std::string(kSecuredExtension) + ".",
                    {{"plain", kPlainExtension}, {"secured", kSecuredExtension}}));
    return std::string(name);
}

std::vector<FolderEntry> list_vault_folder(const std::filesystem::path& folder) {
    std::vector<FolderEntry> entries;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        // An error here skips this entry only, because increment() sets ec anew. If increment()
        // itself fails, the loop ends and the entries found so far are returned. Links are not
        // followed, so a link to a vault is left out.
        if (ec || !std::filesystem::is_regular_file(status)) continue;
        const std::string name = it->path().filename().string();
        if (!existing_vault_file_name(name)) continue;
        FolderEntry entry{.name = name,
                          .secured = ends_with_extension(name, kSecuredExtension),
                          .size = it->file_size(ec),
                          .modified_ms = 0};
        if (ec) continue;
        const auto written = it->last_write_time(ec);
        if (!ec) {
            // file_clock may count from another epoch; converting to system time gives
            // milliseconds since 1970. If the time cannot be read, the entry stays listed with 0.
            const auto system = std::chrono::file_clock::to_sys(written);
            entry.modified_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch())
                    .count();
        }
        entries.push_back(std::move(entry));
        // The cap applies in directory order, before the sort.
        if (entries.size() >= kMaxFolderEntries) break;
    }
    std::ranges::sort(entries, {}, &FolderEntry::name);
    return entries;
}

}  // namespace brevant::engine::vault
