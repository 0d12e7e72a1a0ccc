#include "platform/library.h"

#include <windows.h>

#include <utility>

#include "platform/win32/text16.h"

namespace dorvel {

RuntimeLibrary::~RuntimeLibrary() {
    if (m_handle != nullptr) {
        FreeLibrary(static_cast<HMODULE>(m_handle));
    }
}

RuntimeLibrary::RuntimeLibrary(RuntimeLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

RuntimeLibrary& RuntimeLibrary::operator=(RuntimeLibrary&& other) noexcept {
    if (this != &other) {
        std::swap(m_handle, other.m_handle);
    }
    return *this;
}

RuntimeLibrary RuntimeLibrary::Open(const std::string& fileName, std::string& error) {
    RuntimeLibrary library;
    // The program's own folder and the system's are searched, never the working folder: a DLL
    // planted beside a firmware file must not be loaded.
    library.m_handle =
        LoadLibraryExW(Widen(fileName).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (library.m_handle == nullptr) {
        error = LastErrorText();
    }
    return library;
}

void* RuntimeLibrary::Symbol(const char* name) const {
    return m_handle == nullptr
               ? nullptr
               : reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

}  // namespace dorvel
