#pragma once
// The states of a float swap, as its history carries them.
namespace brevant::engine::float_wallet {

inline constexpr int kSwapBuilt = 1;
inline constexpr int kSwapBroadcast = 2;
inline constexpr int kSwapPending = 3;
inline constexpr int kSwapStreaming = 4;
inline constexpr int kSwapDone = 5;
inline constexpr int kSwapRefunded = 6;
inline constexpr int kSwapFailed = 7;
inline constexpr int kSwapExpired = 8;

// Still on its way: the venue is asked again.
constexpr bool swap_in_flight(int status) {
    return status == kSwapBroadcast || status == kSwapPending || status == kSwapStreaming;
}

}  // namespace brevant::engine::float_wallet
