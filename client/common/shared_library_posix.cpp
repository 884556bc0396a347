#include "common/shared_library.h"

#include <dlfcn.h>

namespace lanzhou {

namespace {
std::string last_error() {
    const char* text = dlerror();
    return text ? text : "未知错误";
}
}  // namespace

void* open_shared_library(const std::filesystem::path& path, std::string& error) {
    dlerror();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) error = last_error();
    return library;
}

LibraryFunction shared_library_function(void* library, const char* name, std::string& error) {
    dlerror();
    void* address = dlsym(library, name);
    if (!address) {
        error = last_error();
        return nullptr;
    }
    return reinterpret_cast<LibraryFunction>(address);
}

void close_shared_library(void* library) {
    if (library) dlclose(library);
}

std::vector<std::string> missing_libraries(const std::vector<std::string>& names) {
    std::vector<std::string> missing;
    for (const auto& name : names) {
        void* library = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (library)
            dlclose(library);
        else
            missing.push_back(name);
    }
    return missing;
}

}  // namespace lanzhou
