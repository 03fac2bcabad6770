#pragma once
// The AI model the open vault's settings name.
#include <expected>
#include <string>

#include "brain/chat_client.hpp"
#include "vault/database.hpp"

namespace brevant::engine::brain {

// The connection when both the address and the model name are set; the "not configured" fault
// when either is missing, a 500 fault when the settings cannot be read.
std::expected<ModelConnection, BrainFault> model_connection(vault::Database& db);

}  // namespace brevant::engine::brain
