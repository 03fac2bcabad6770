#pragma once
// Files users bring arrive in the encoding their program wrote: the tester's reports are UTF-16LE
// with a byte-order mark, other tools write UTF-8 or a single-byte Windows code page.
#include <string>
#include <string_view>

namespace brevant::engine::backtest {

// The text as UTF-8: a byte-order mark (UTF-8, UTF-16LE, UTF-16BE) decides; without one, zero
// bytes in the odd positions mean UTF-16LE, valid UTF-8 stays as it is, anything else is read as
// Windows-1252. Broken sequences become U+FFFD; this never fails.
std::string to_utf8(std::string_view bytes);

}  // namespace brevant::engine::backtest
