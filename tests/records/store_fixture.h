#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "records/unit_record.h"

namespace dorvel::test {

// A private folder, removed with its contents at the end of the test.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string Path(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A filter with the given fields set, e.g. Filter({{&RecordFilter::chip, "KR32M3x"}}).
inline RecordFilter Filter(
    std::initializer_list<std::pair<std::string RecordFilter::*, std::string>> fields) {
    RecordFilter filter;
    for (const auto& [field, value] : fields) {
        filter.*field = value;
    }
    return filter;
}

// A record with every field set, distinct for each `n`.
UnitRecord SampleRecord(int n);

// For as long as it lives, the process's C locale writes and reads numbers with a decimal comma
// ("3,49"), as the window's does for an operator whose desktop is set so: a system locale that
// does, or else one made with localedef in a private folder. Active() is false where neither is
// possible (the test skips).
class DecimalCommaLocale {
public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
    bool Active() const { return m_active; }

private:
    TempFolder m_folder;
    std::string m_before;
    std::string m_locpathBefore;
    bool m_hadLocpath = false;
    bool m_active = false;
};

// Runs `body` in a child process and returns what it returned. As root, `unprivileged` runs it as
// the user nobody (root writes anywhere, so a read-only folder needs another user).
std::string InChild(bool unprivileged, const std::function<std::string()>& body);

}  // namespace dorvel::test
