#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/exit_codes.h"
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

// The shared keys with how the command ended, on every path: the exit code, the word for its kind
// of failure (null on success) and the sentence the user reads (empty on success).
inline nlohmann::json JsonDocument(int exitCode, const std::string& errorMessage) {
    nlohmann::json doc = JsonDocument();
    doc["exit"] = exitCode;
    const char* word = ErrorWordFor(exitCode);
    doc["error"] = word != nullptr ? nlohmann::json(word) : nlohmann::json(nullptr);
    doc["errorMessage"] = errorMessage;
    return doc;
}

// Prints a command's document: the shared keys with how it ended, then its own fields (the same
// on every path), and the error line on stderr. Returns the exit code.
inline int PrintJsonDocument(const Status& status, const nlohmann::json& fields) {
    const int exitCode = ExitCodeFor(status);
    nlohmann::json doc = JsonDocument(exitCode, status ? std::string() : status.message());
    doc.update(fields);
    std::printf("%s\n", JsonText(doc).c_str());
    if (!status) {
        PrintError(status.message());
    }
    return exitCode;
}

}  // namespace dorvel::cli
