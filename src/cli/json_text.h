#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "dorvel_version.h"

namespace dorvel::cli {

// A JSON document as printed. Texts are kept as the bytes they came as (a station name, a file
// name, a log line); bytes that are not UTF-8 cannot appear in JSON and come out as U+FFFD, one
// for each invalid sequence, instead of ending the program after its work was done.
inline std::string JsonText(const nlohmann::json& doc) {
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The shape of every document the program prints. A script checks it before it reads a key;
// it goes up only when a key is removed or changes meaning, never when one is added.
inline constexpr int kJsonSchemaVersion = 1;

// The keys every document starts with, so that a saved file says which program and which shape
// of document it holds.
inline nlohmann::json JsonDocument() {
    return {{"schemaVersion", kJsonSchemaVersion},
            {"program", "dorvel-isp-cli"},
            {"version", DORVEL_ISP_VERSION}};
}

}  // namespace dorvel::cli
