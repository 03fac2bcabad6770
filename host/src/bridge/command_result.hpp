#pragma once
// What a host command answers: a JSON value, or one plain rejection text.
#include <boost/json/value.hpp>
#include <expected>
#include <functional>
#include <string>

namespace brevant {

using CommandResult = std::expected<boost::json::value, std::string>;

// Called exactly once per command call, from any thread; the bridge takes the answer to the page.
using Reply = std::function<void(CommandResult)>;

}  // namespace brevant
