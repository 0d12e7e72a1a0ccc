#pragma once

#include <string>

namespace dorvel {

// The version of the records schema this program writes. Each database keeps its own in the table
// schema_version; step i of a list below brings a database from version i to i + 1, so a new
// database runs every step and an older one the steps it lacks, in one transaction.
inline constexpr int kSchemaVersion = 6;

extern const char* const kSqliteSchemaSteps[kSchemaVersion];
extern const char* const kPostgresSchemaSteps[kSchemaVersion];

// The refusal of a database made by a newer program: it names both versions.
std::string NewerSchemaMessage(const std::string& name, int found);

// The version a database's schema_version row holds, as its text: empty with `version` set when
// it is one this program can open (0 to kSchemaVersion), else the refusal to show. A negative,
// huge or non-numeric value is a damaged database, never a step number: it would pick migration
// text from outside the list.
std::string CheckSchemaVersion(const std::string& name, const std::string& text, int& version);

// The refusal of a schema_version table that holds more than its one row: which row is the
// version cannot be known, so neither is used.
std::string SchemaVersionRowsMessage(const std::string& name, const std::string& rows);

}  // namespace dorvel
