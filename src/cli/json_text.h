#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace dorvel::cli {

// A JSON document as printed. Texts are kept as the bytes they came as (a station name, a file
// name, a log line); bytes that are not UTF-8 cannot appear in JSON and come out as U+FFFD, one
// for each invalid sequence, instead of ending the program after its work was done.
inline std::string JsonText(const nlohmann::json& doc) {
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace dorvel::cli
