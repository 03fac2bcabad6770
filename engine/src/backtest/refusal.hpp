#pragma once
// Why a run file or a request is refused: the English sentence, a stable code and the values it
// names, so the screen can say it in the user's language.
#include <boost/json/object.hpp>
#include <string>
#include <string_view>

#include "statements/statement.hpp"

namespace brevant::engine::backtest {

using Refusal = statements::Reason;

// A refusal of a run file; its code is "backtest.file.<name>".
inline Refusal file_refusal(std::string text, std::string_view name,
                            boost::json::object params = {}) {
    return Refusal{std::move(text), "backtest.file." + std::string(name), std::move(params)};
}

// An upload read while another vault was opened is not stored in either.
inline Refusal vault_changed_during_import() {
    return Refusal{"The vault changed while the import ran.", "vault.changed_during_import", {}};
}

}  // namespace brevant::engine::backtest
