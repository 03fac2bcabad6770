#pragma once
// Events the host sends to the web UI ("process-state-changed", "open-vault-file", ...).
#include <boost/json/value.hpp>
#include <string_view>

namespace brevant {

class EventSink {
  public:
    virtual ~EventSink() = default;
    // Best effort and safe from any thread: a payload that cannot be delivered is dropped.
    virtual void emit(std::string_view event, boost::json::value payload) = 0;
};

}  // namespace brevant
