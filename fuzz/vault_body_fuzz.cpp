// The JSON bodies of CreateVault and SwitchVault, read the way the vault endpoints read them, and
// the path rules every vault path passes. Nothing touches the disk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "server/http.hpp"
#include "vault/vault_path.hpp"
#include "vault/vault_store.hpp"

using namespace brevant::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    server::Request request;
    request.body.assign(reinterpret_cast<const char*>(data), size);
    auto body = server::parse_object_body(request);
    if (!body) return 0;
    auto path = server::text_member(*body, "path");
    (void)server::bool_member(*body, "secured", false);
    (void)server::text_member(*body, "email");
    (void)server::text_member(*body, "cred");
    (void)server::text_member(*body, "pwd");
    if (!path || !*path) return 0;
    const auto normal = vault::normal_vault_path(**path);
    if (!normal) return 0;
    const std::string& text = normal->native();
    FUZZ_CHECK(normal->is_absolute());
    for (const char c : text) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    FUZZ_CHECK(text.find("/../") == std::string::npos && !text.ends_with("/.."));
    // The normal form is its own normal form.
    const auto twice = vault::normal_vault_path(text);
    FUZZ_CHECK(twice && *twice == *normal);
    (void)vault::is_secured_name(*normal);
    return 0;
}
