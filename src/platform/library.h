#pragma once

#include <string>

namespace dorvel {

// A shared library loaded at run time (libpq.so.5, libpq.dll): the programs run without it and
// say so only when a command needs it. Unloaded when it goes.
class RuntimeLibrary {
public:
    RuntimeLibrary() = default;
    ~RuntimeLibrary();
    RuntimeLibrary(RuntimeLibrary&& other) noexcept;
    RuntimeLibrary& operator=(RuntimeLibrary&& other) noexcept;
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

    // Loads the library of that file name (the system's search path applies); the system's
    // reason in error when it cannot.
    static RuntimeLibrary Open(const std::string& fileName, std::string& error);

    bool IsOpen() const { return m_handle != nullptr; }
    // The address of a symbol; null when the library has none of that name.
    void* Symbol(const char* name) const;
    // Keeps the library loaded for the life of the process (what it gave out may outlive any
    // scope) and lets go of it here.
    void KeepLoaded() { m_handle = nullptr; }

private:
    void* m_handle = nullptr;
};

}  // namespace dorvel
