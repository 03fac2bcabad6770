// The float wallet's slow steps: opening the sealed seed with the passphrase (Argon2id at the
// limits the engine uses: 3 passes over 64 MiB) and deriving the three chains' addresses.
// Run: build/bench/engine_float_bench
#include <benchmark/benchmark.h>

#include "float/addresses.hpp"
#include "float/message_signature.hpp"
#include "float/mnemonic.hpp"
#include "float/seed_box.hpp"

namespace fw = brevant::engine::float_wallet;

namespace {

const fw::SecretBytes& test_seed() {
    static const fw::SecretBytes seed = fw::mnemonic_to_seed(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon art");
    return seed;
}

void BM_UnlockSeed(benchmark::State& state) {
    const auto box = fw::seal_seed(test_seed().view(), "five words make a passphrase").value();
    for (auto _ : state) {
        auto seed = fw::open_seed(box, "five words make a passphrase");
        benchmark::DoNotOptimize(seed);
    }
    state.SetLabel("Argon2id ops=3 mem=64MiB");
}
BENCHMARK(BM_UnlockSeed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MnemonicToSeed(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fw::mnemonic_to_seed("abandon abandon art"));
}
BENCHMARK(BM_MnemonicToSeed)->Unit(benchmark::kMillisecond);

// All three addresses (three five-level paths from the master key) per iteration.
void BM_DeriveFloatAddresses(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fw::float_addresses(test_seed().view()));
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_DeriveFloatAddresses)->Unit(benchmark::kMicrosecond);

void BM_VerifyEthereumMessage(benchmark::State& state) {
    const std::string sig =
        "0xb91467e570a6466aa9e9876cbcd013baba02900b8979d43fe208a4a4f339f5fd6007e74cd82e037b800186"
        "422fc2da167c747ef045e5d18a5f5d4300f8e1a0291c";
    for (auto _ : state)
        benchmark::DoNotOptimize(fw::verify_message(
            fw::Chain::Eth, "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23", "Some data", sig));
}
BENCHMARK(BM_VerifyEthereumMessage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
