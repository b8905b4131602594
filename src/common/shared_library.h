#pragma once
// Libraries opened with dlopen at their first use rather than linked: a table of typed pointers
// to their functions, bound once and kept until the process ends.
#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace lark {

// Looks the name up in the library; false when it has no such symbol.
template <class Function>
bool bind_symbol(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Opens the library (RTLD_LOCAL, so its symbols stay out of the program's) and fills a table with
// `bind(library, table)`; null when the library cannot be opened or `bind` says it lacks a
// function. A bound library is never closed: the table stays valid until the process ends.
template <class Table, class Bind>
const Table* open_library_table(const char* library_name, Bind&& bind) {
    void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    auto table = std::make_unique<Table>();
    if (!bind(library, *table)) {
        dlclose(library);
        return nullptr;
    }
    return table.release();
}

// Where the table of a library is kept once bound: one place per table type.
template <class Table>
struct BoundLibrary {
    static inline std::mutex binding;
    static inline const Table* table = nullptr;
};

// The table of a library bound once per process by `open` (which returns null on failure); a
// failed attempt is tried again at the next call.
template <class Table, class Open>
const Table* library_table_once(Open&& open) {
    std::lock_guard<std::mutex> hold(BoundLibrary<Table>::binding);
    if (!BoundLibrary<Table>::table) BoundLibrary<Table>::table = open();
    return BoundLibrary<Table>::table;
}

}  // namespace lark
