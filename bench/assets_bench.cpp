// Serving the embedded UI: one file through the same path the scheme handler takes (lookup,
// decompression, typing, policy), and decompression throughput over a whole table.
#include <benchmark/benchmark.h>
#include <brotli/encode.h>

#include <random>
#include <string>
#include <vector>

#include "base/config.hpp"
#include "shell/assets.hpp"
#include "shell/embedded_ui.hpp"

using namespace brevant;

namespace {

// A table shaped like a production build: a few hundred script chunks of text-like content.
struct SyntheticUi {
    // The three vectors run in parallel: index i in paths, packed and sizes is one file. add()
    // appends to all three, which keeps them the same length.
    std::vector<std::string> paths;
    std::vector<std::vector<unsigned char>> packed;
    std::vector<std::size_t> sizes;

    SyntheticUi() {
        // The fixed seed gives the same chunks on each run, so throughput figures can be compared
        // between runs.
        std::mt19937 rng(7);
        const char* words[] = {"function", "return",   "const", "let", "this",   "=>",     "{",
                               "}",        "(",        ")",     ";",   "import", "export", "class",
                               "signal",   "computed", "value", "0",   "1",      "null"};
        for (int i = 0; i < 420; ++i) {
            std::string body;
            // Targets lie between 2,000 and 61,999 bytes. The loop below stops once the target is
            // reached, so a body runs at most 8 bytes over, the longest word plus its space being
            // 9.
            const std::size_t target = 2'000 + rng() % 60'000;
            while (body.size() < target) body += std::string(words[rng() % 20]) + ' ';
            add("/chunk-" + std::to_string(i) + ".js", body);
        }
        add("/index.html",
            "<!doctype html><html><head><title>Brevant Web Admin</title></head></html>");
    }

    void add(std::string path, const std::string& body) {
        std::size_t size = BrotliEncoderMaxCompressedSize(body.size());
        std::vector<unsigned char> out(size);
        // size goes in as the room in out and comes back as the compressed length, which the
        // resize below relies on.
        BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                              reinterpret_cast<const uint8_t*>(body.data()), &size, out.data());
        out.resize(size);
        paths.push_back(std::move(path));
        // The unpacked length is kept, so throughput counts the bytes that come out of
        // decompression.
        sizes.push_back(body.size());
        packed.push_back(std::move(out));
    }

    // The entries point into this object's strings and buffers instead of owning copies, so it has
    // to outlive a table made from them.
    std::vector<EmbeddedFile> files() const {
        std::vector<EmbeddedFile> out;
        for (std::size_t i = 0; i < paths.size(); ++i)
            out.push_back({paths[i], {packed[i].data(), packed[i].size()}, sizes[i]});
        return out;
    }
};

const SyntheticUi& synthetic() {
    // Built on the first call and kept until the program ends. That keeps the buffers behind the
    // tables alive, and the benchmarks call it before their timed loops.
    static const SyntheticUi ui;
    return ui;
}

void serve_all(benchmark::State& state, const AssetTable& table) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& f : table.files()) {
            auto served = table.serve(f.path);
            benchmark::DoNotOptimize(served);
            // The sum already covers all iterations, so it is passed on below without multiplying.
            bytes += f.size;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

static void BM_ServeStartPage(benchmark::State& state) {
    const AssetTable table(synthetic().files(), config::content_security_policy());
    // No entry of the synthetic table has this path, so the exact lookup misses.
    for (auto _ : state) benchmark::DoNotOptimize(table.serve("/some/client/route"));
}
BENCHMARK(BM_ServeStartPage);

static void BM_ServeLargestScript(benchmark::State& state) {
    const AssetTable table(synthetic().files(), config::content_security_policy());
    std::size_t largest = 0;
    // The search starts with file 0 as the largest, and the strict comparison keeps the first of
    // equal sizes.
    for (std::size_t i = 1; i < table.files().size(); ++i) {
        if (table.files()[i].size > table.files()[largest].size) largest = i;
    }
    const std::string path(table.files()[largest].path);
    for (auto _ : state) benchmark::DoNotOptimize(table.serve(path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * table.files()[largest].size));
}
BENCHMARK(BM_ServeLargestScript);

static void BM_DecompressSyntheticTable(benchmark::State& state) {
    // The temporary table lives until serve_all returns, and it is built before the timed loop
    // starts.
    serve_all(state, AssetTable(synthetic().files(), config::content_security_policy()));
}
BENCHMARK(BM_DecompressSyntheticTable)->Unit(benchmark::kMillisecond);

static void BM_DecompressEmbeddedTable(benchmark::State& state) {
    serve_all(state, AssetTable(embedded_ui_files(), config::content_security_policy()));
}
BENCHMARK(BM_DecompressEmbeddedTable)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
