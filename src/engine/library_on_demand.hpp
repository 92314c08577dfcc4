// A shared library loaded when it is first needed rather than at the start
// of every process that could need it, and the calls looked up in it, each
// typed by the library's own header. The library is never closed: the
// process ends with it loaded, as it would had it been linked.
#pragma once

#include <dlfcn.h>

#include <string>

namespace varnolith {

class LibraryOnDemand {
public:
    // `soname`: the library's versioned file name, as the build found it.
    explicit LibraryOnDemand(const char *soname) : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) problem_ = dlerror();
    }

    // `to` set to the library's symbol `name` (a function, or the address of
    // a variable); false, and problem() says why, when it cannot be.
    template <class T>
    bool find(T &to, const char *name) {
        to = nullptr;
        if (handle_) to = reinterpret_cast<T>(dlsym(handle_, name));
        if (!to && problem_.empty()) problem_ = std::string(name) + " is not in " + soname_;
        return to != nullptr;
    }

    // Empty while the library and everything looked up were found.
    const std::string &problem() const { return problem_; }

private:
    std::string soname_;
    void *handle_;
    std::string problem_;
};

}  // namespace varnolith
