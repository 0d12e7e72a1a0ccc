// Two sessions on two links, two units of a gang, or two front ends in one process must share
// nothing that changes: every changing object belongs to a link, a session, a unit run or a front
// end. Anything written at namespace scope, in a function's static or in thread-local storage (a
// table a session updates, a slot table, an installed waiter, a hook) would be shared by all of
// them. The core libraries' object files are read for such objects to find out.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace dorvel {
namespace {

struct Symbol {
    char type = ' ';  // objdump's: 'O' object, 'F' function, 'f' file, 'd' debugging, ' ' other
    std::string section;
    std::string name;
};

// Every symbol of an archive as objdump lists it:
//   <value> <flags> <section>\t<size> [.hidden] <name>
// where the last of the seven flag characters is the type.
std::vector<Symbol> ReadSymbols(const std::string& archive, bool& ran) {
    std::vector<Symbol> symbols;
    const std::string command = "objdump -t -C -w '" + archive + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ran = pipe != nullptr;
    if (!pipe) {
        return symbols;
    }
    char buffer[4096];
    std::string line;
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        line = buffer;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab < 25 || line[16] != ' ') {
            continue;  // an archive member's heading, not a symbol
        }
        Symbol symbol;
        symbol.type = line[23];
        const size_t sectionStart = line.rfind(' ', tab) + 1;
        symbol.section = line.substr(sectionStart, tab - sectionStart);
        std::istringstream rest(line.substr(tab + 1));
        std::string size;
        rest >> size;
        std::getline(rest >> std::ws, symbol.name);
        if (symbol.name.rfind(".hidden ", 0) == 0) {
            symbol.name.erase(0, 8);
        }
        symbols.push_back(symbol);
    }
    ran = pclose(pipe.release()) == 0;
    return symbols;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool ThreadLocal(const std::string& section) {
    return StartsWith(section, ".tbss") || StartsWith(section, ".tdata");
}

// .data, .bss and thread-local data may change at run time; .data.rel.ro is written once by
// the loader and is read-only after that (references and pointers to constant tables live there).
bool Writable(const std::string& section) {
    const bool data = StartsWith(section, ".data") && !StartsWith(section, ".data.rel.ro");
    return data || StartsWith(section, ".bss") || ThreadLocal(section) || section == "*COM*";
}

// What the compiler and the standard library add on their own: exception-handling references,
// the guard variables of local statics (the static itself is listed), <iostream>'s initialiser
// and the sanitizers' bookkeeping. A guard in thread-local storage is not among them: it stands
// for a thread-local the compiler may have folded away, and it changes per thread itself.
bool CompilerMade(const Symbol& symbol) {
    if (StartsWith(symbol.name, "guard variable for ")) {
        return !ThreadLocal(symbol.section);
    }
    for (const char* prefix : {"DW.ref.", "std::__ioinit", "__odr_asan", "__asan", "__tsan",
                               "__sancov", "__gcov", "__llvm"}) {
        if (StartsWith(symbol.name, prefix)) {
            return true;
        }
    }
    return false;
}

// The objects of an archive that may change at run time. Thread-local objects carry no object
// type in objdump's listing: their section says what they are.
std::vector<Symbol> ChangingState(const std::vector<Symbol>& symbols) {
    std::vector<Symbol> found;
    for (const Symbol& symbol : symbols) {
        const bool object =
            symbol.type == 'O' || (symbol.type == ' ' && ThreadLocal(symbol.section));
        if (object && Writable(symbol.section) && !CompilerMade(symbol)) {
            found.push_back(symbol);
        }
    }
    return found;
}

std::vector<std::string> CoreLibraries() {
    std::vector<std::string> archives;
    std::istringstream list(DORVEL_CORE_LIBRARIES);
    for (std::string archive; std::getline(list, archive, ':');) {
        if (!archive.empty()) {
            archives.push_back(archive);
        }
    }
    return archives;
}

bool Contains(const std::vector<Symbol>& symbols, const std::string& name) {
    for (const Symbol& symbol : symbols) {
        if (symbol.name.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The scan itself, on an archive with one object of every kind planted: each is named, and the
// constants beside them are not.
TEST(SharedState, TheScanNamesEveryKindOfPlantedState) {
    bool ran = false;
    const std::vector<Symbol> symbols = ReadSymbols(DORVEL_PLANTED_LIBRARY, ran);
    if (!ran) {
        GTEST_SKIP() << "objdump is not available";
    }
    const std::vector<Symbol> found = ChangingState(symbols);
    const struct {
        const char* name;
        bool changes;
    } cases[] = {
        {"planted::g_counter", true},                        // namespace scope, zeroed
        {"planted::(anonymous namespace)::s_hidden", true},  // file scope, initialised
        {"planted::t_perThread", true},                      // thread-local, zeroed
        {"planted::t_initialised", true},                    // thread-local, initialised
        {"planted::Calls()::calls", true},                   // a function's static
        {"planted::Once()::done", true},                     // a function's thread-local
        {"planted::kLimit", false},
        {"planted::kTable", false},
        {"planted::kNames", false},
        {"planted::Touch(int)::kStep", false},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(Contains(found, each.name), each.changes) << each.name;
    }
}

TEST(SharedState, NoCoreLibraryHoldsStateThatChanges) {
    const std::vector<std::string> archives = CoreLibraries();
    ASSERT_FALSE(archives.empty()) << DORVEL_CORE_LIBRARIES;
    for (const std::string& archive : archives) {
        SCOPED_TRACE(archive);
        bool ran = false;
        const std::vector<Symbol> symbols = ReadSymbols(archive, ran);
        if (!ran) {
            GTEST_SKIP() << "objdump is not available";
        }
        ASSERT_TRUE(Contains(symbols, "dorvel::")) << "no symbols read: is the scan still reading?";
        for (const Symbol& symbol : ChangingState(symbols)) {
            ADD_FAILURE() << symbol.name << " in " << symbol.section
                          << " changes and is shared by every link, session and front end";
        }
    }
}

}  // namespace
}  // namespace dorvel
