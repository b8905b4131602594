#pragma once
// Binding a function of a library opened with dlopen to a typed pointer.
#include <dlfcn.h>

namespace lark {

// Looks the name up in the library; false when it has no such symbol.
template <class Function>
bool bind_symbol(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

}  // namespace lark
