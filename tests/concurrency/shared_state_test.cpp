// Two sessions on two links must share nothing that changes. The one changing object at
// namespace scope the HID and ISP libraries may hold is the default link; anything else written
// there (a table a session updates, a slot table, an installed waiter) would be shared by every
// session of the process. The object files are read for writable data symbols to find out.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace dorvel {
namespace {

struct Symbol {
    std::string section;
    std::string name;
};

// Object symbols of an archive as objdump lists them:
//   <value> <flags> <section>\t<size> [.hidden] <name>
std::vector<Symbol> ObjectSymbols(const std::string& archive, bool& ran) {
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
        if (tab == std::string::npos || line.size() < 26 || line[23] != 'O') {
            continue;  // not an object symbol (functions, sections, files)
        }
        const size_t sectionStart = line.rfind(' ', tab) + 1;
        Symbol symbol;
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

// .data, .bss and thread-local data may change at run time; .data.rel.ro is written once by
// the loader and is read-only after that (references and pointers to constant tables live there).
bool Writable(const std::string& section) {
    const bool data = section.rfind(".data", 0) == 0 && section.rfind(".data.rel.ro", 0) != 0;
    return data || section.rfind(".bss", 0) == 0 || section.rfind(".tdata", 0) == 0 ||
           section.rfind(".tbss", 0) == 0 || section == "*COM*";
}

// What the compiler adds on its own: exception-handling references, guard variables of local
// statics and the sanitizers' bookkeeping.
bool CompilerMade(const std::string& name) {
    for (const char* prefix : {"DW.ref.", "guard variable for ", "__odr_asan", "__asan", "__tsan",
                               "__sancov", "__gcov", "__llvm"}) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(SharedState, OnlyTheDefaultLinkChangesAtNamespaceScope) {
    const std::set<std::string> allowed = {"dorvel::(anonymous namespace)::g_defaultHidLink"};
    int seen = 0;
    for (const char* archive : {DORVEL_HID_LIBRARY, DORVEL_ISP_LIBRARY}) {
        SCOPED_TRACE(archive);
        bool ran = false;
        const std::vector<Symbol> symbols = ObjectSymbols(archive, ran);
        if (!ran) {
            GTEST_SKIP() << "objdump is not available";
        }
        ASSERT_FALSE(symbols.empty()) << "no object symbols read";
        for (const Symbol& symbol : symbols) {
            if (!Writable(symbol.section) || CompilerMade(symbol.name)) {
                continue;
            }
            EXPECT_TRUE(allowed.contains(symbol.name))
                << symbol.name << " in " << symbol.section << " is shared by every session";
            ++seen;
        }
    }
    EXPECT_EQ(seen, 1) << "the default link itself was not found: is the scan still reading?";
}

}  // namespace
}  // namespace dorvel
