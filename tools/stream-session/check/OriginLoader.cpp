// The program's side: finds the module beside the program and loads it.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "OriginModule.h"

namespace {

// The directory of the running program, with its final '/'; "" when the
// system cannot say.
std::string ProgramDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) {
        return "";
    }
    const std::string program(path, static_cast<size_t>(length));
    return program.substr(0, program.rfind('/') + 1);
}

}  // namespace

std::unique_ptr<OriginModule> LoadOriginModule(std::string& error) {
    const std::string directory = ProgramDirectory();
    if (directory.empty()) {
        error = "cannot find the program's directory";
        return nullptr;
    }
    const std::string file = directory + kOriginModuleFile;
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "cannot load " + file;
        return nullptr;
    }
    void* entry = dlsym(module, kOriginModuleEntry);
    if (entry == nullptr) {
        error = file + " has no " + kOriginModuleEntry;
        return nullptr;
    }
    std::unique_ptr<OriginModule> origin(reinterpret_cast<OriginModuleEntry>(entry)());
    if (!origin) {
        error = "out of memory";
    }
    return origin;
}
