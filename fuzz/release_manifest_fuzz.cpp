// The release manifest as the release server (or someone in between) sends it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "update/manifest.hpp"

using namespace brevant::update;

// Feeds the same bytes to the manifest reader, the version parser and the date parser. A manifest
// that yields a release must carry a version parse_semver also accepts, and dates are formatted
// only after a parser has produced them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::vector<std::string> platforms = {"linux-x86_64"};
    if (auto release = read_manifest(text, platforms, "1.0.0"); release && *release) {
        FUZZ_CHECK(parse_semver((*release)->version));
        if ((*release)->date) (void)format_pub_date(*(*release)->date);
    }
    (void)parse_semver(text);
    if (auto date = parse_pub_date(text)) (void)format_pub_date(*date);
    return 0;
}
