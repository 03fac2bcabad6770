/*
 * Checks that to_lower applies the full Unicode case mapping and gives the same result whatever
 * the process locale is. The locale test holds a TurkishLocale while it converts, then lets its
 * destructor put the C locale back.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using brevant::text::to_lower;

namespace {

// Switches LC_CTYPE to a locale named Turkish for the test's life. Its data is the C.UTF-8
// locale's: the name alone is what locale-dependent case mapping looks at.
class TurkishLocale {
  public:
    TurkishLocale()
        : dir_(fs::temp_directory_path() / ("brevant-locale-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
        // The folder's spelling differs between systems, so both are tried. Errors go to ec and
        // are dropped; active_ tells in the end whether a locale could be loaded.
        for (const char* source : {"/usr/lib/locale/C.utf8", "/usr/lib/locale/C.UTF-8"}) {
            std::error_code ec;
            if (fs::is_directory(source, ec))
                fs::create_directory_symlink(source, dir_ / "tr_TR.UTF-8", ec);
        }
        ::setenv("LOCPATH", dir_.c_str(), 1);
        // LOCPATH must be set before this call, which gives null if the locale cannot be loaded.
        active_ = std::setlocale(LC_CTYPE, "tr_TR.UTF-8") != nullptr;
    }
    ~TurkishLocale() {
        std::setlocale(LC_CTYPE, "C");
        ::unsetenv("LOCPATH");
        fs::remove_all(dir_);
    }
    bool active() const { return active_; }

  private:
    fs::path dir_;
    bool active_ = false;
};

}  // namespace

TEST(TextLowerCase, FullUnicodeMapping) {
    // Capital sigma depends on its place: U+03C2 at the end of a word, U+03C3 elsewhere.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Family.SQLITE", "family.sqlite"},
        {"ÜBERSICHT.BRVDB", "übersicht.brvdb"},
        {"\u0130STANBUL", "i\u0307stanbul"},                       // one letter becomes two
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma
        {"\u03A3\u039F", "\u03C3\u03BF"},
        {"bad\xFF.brvdb", "bad\uFFFD.brvdb"},
    };
    for (const auto& [text, lowered] : cases) EXPECT_EQ(to_lower(text), lowered) << text;
}

TEST(TextLowerCase, SameInEveryLocale) {
    TurkishLocale turkish;
    ASSERT_TRUE(turkish.active()) << "no C.UTF-8 locale data to name Turkish";
    EXPECT_EQ(to_lower("Family.SQLITE"), "family.sqlite");
    EXPECT_EQ(to_lower("\u0130"), "i\u0307");
}
