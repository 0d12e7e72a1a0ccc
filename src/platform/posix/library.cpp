/*
 * Owns a library handle from dlopen and closes it with dlclose when the owner goes. Open uses
 * RTLD_NOW, so unresolved symbols fail at load rather than at first call, and RTLD_LOCAL, so its
 * symbols are not used to resolve later loads.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include <utility>

namespace dorvel {

RuntimeLibrary::~RuntimeLibrary() {
    if (m_handle != nullptr) {
        ::dlclose(m_handle);
    }
}

RuntimeLibrary::RuntimeLibrary(RuntimeLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

RuntimeLibrary& RuntimeLibrary::operator=(RuntimeLibrary&& other) noexcept {
    if (this != &other) {
        // With the swap, the old handle is closed when other is destroyed, not here.
        std::swap(m_handle, other.m_handle);
    }
    return *this;
}

RuntimeLibrary RuntimeLibrary::Open(const std::string& fileName, std::string& error) {
    RuntimeLibrary library;
    library.m_handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.m_handle == nullptr) {
        const char* why = ::dlerror();
        error = why != nullptr ? why : "it cannot be loaded";
    }
    return library;
}

void* RuntimeLibrary::Symbol(const char* name) const {
    return m_handle == nullptr ? nullptr : ::dlsym(m_handle, name);
}

}  // namespace dorvel
