// Runs a libFuzzer harness without libFuzzer: each seed file once, then seeded random
// mutations of them (byte flips, inserts, deletes, repeats, splices), for toolchains where
// the harness cannot be built with clang's fuzzer runtime. Build it with a harness and the
// sanitizers, e.g.
//   g++ -std=c++23 -g -O1 -fsanitize=address,undefined fuzz/statement_ofx_fuzz.cpp
//       fuzz/standalone_driver.cpp <engine sources> -o ofx_driver
//   ./ofx_driver -runs=20000 fuzz/corpus/statement_ofx
// (fuzz/standalone.sh does this for every harness.)
// A crash leaves the input that caused it in crash-input.bin.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Present when built with a sanitizer: called before the sanitizer ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string current_input;

void save_crash() {
    std::ofstream out("crash-input.bin", std::ios::binary);
    out << current_input;
}

void save_crash_on_signal(int sig) {
    save_crash();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void run(const std::string& input) {
    current_input = input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

std::string mutate(std::string s, const std::vector<std::string>& seeds, std::mt19937_64& rng) {
    auto pick = [&](std::size_t n) {
        return n == 0 ? std::size_t{0} : static_cast<std::size_t>(rng() % n);
    };
    const char interesting[] = {'<',  '>',    '/',    ':', '\n', '\r', '"', ',', ';',
                                '\0', '\xff', '\xfe', '?', '^',  '-',  '.', '9'};
    int steps = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < steps; ++k) {
        switch (rng() % 7) {
            case 0:
                if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << (rng() % 8));
                break;
            case 1:
                s.insert(pick(s.size() + 1), 1, interesting[pick(sizeof interesting)]);
                break;
            case 2:
                if (!s.empty()) {
                    auto at = pick(s.size());
                    s.erase(at, 1 + pick(std::min<std::size_t>(64, s.size() - at)));
                }
                break;
            case 3:
                if (!s.empty()) {
                    auto at = pick(s.size());
                    auto len = 1 + pick(std::min<std::size_t>(256, s.size() - at));
                    std::string piece = s.substr(at, len);
                    s.insert(pick(s.size() + 1), piece);
                }
                break;
            case 4: {
                const std::string& other = seeds[pick(seeds.size())];
                if (!other.empty()) {
                    auto at = pick(other.size());
                    s.insert(
                        pick(s.size() + 1),
                        other.substr(at, 1 + pick(std::min<std::size_t>(512, other.size() - at))));
                }
                break;
            }
            case 5:
                if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
                break;
            case 6:
                if (s.size() > 1) s.resize(pick(s.size()));
                break;
        }
    }
    if (s.size() > 1 << 20) s.resize(1 << 20);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 10000;
    unsigned long seed = 1;
    std::vector<std::string> seeds;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("-runs=", 0) == 0) {
            runs = std::stol(arg.substr(6));
        } else if (arg.rfind("-seed=", 0) == 0) {
            seed = std::stoul(arg.substr(6));
        } else if (std::filesystem::is_directory(arg)) {
            for (const auto& e : std::filesystem::directory_iterator(arg)) {
                if (e.is_regular_file()) seeds.push_back(read_file(e.path()));
            }
        } else {
            seeds.push_back(read_file(arg));
        }
    }
    if (seeds.empty()) seeds.emplace_back();
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(save_crash);
    std::signal(SIGABRT, save_crash_on_signal);
    std::signal(SIGSEGV, save_crash_on_signal);
    for (const auto& s : seeds) run(s);
    std::mt19937_64 rng(seed);
    for (long r = 0; r < runs; ++r) run(mutate(seeds[rng() % seeds.size()], seeds, rng));
    std::printf("Done %ld runs over %zu seeds\n", runs + static_cast<long>(seeds.size()),
                seeds.size());
    return 0;
}
