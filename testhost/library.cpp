/*
 * Loads the plug-in binary at run time and turns three exported names into typed function pointers
 * held by a Library object. open() goes through the operating system's loader and records the
 * handle, which the destructor later closes; fromExports() takes ready pointers and records none.
 * sharedLibrary() passes the path from defaultPluginPath() to open() and keeps one instance for
 * the whole process. A failure in open() comes back as a null pointer plus text, while
 * sharedLibrary() turns it into an abort.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "testhost.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace testhost {

#if defined(_WIN32)
namespace {

// An exception nothing handled ends the process at once with status 3 and one line on
// stderr. Left to Wine, it starts a crash debugger while the other threads run on, and
// the process has then been seen to end with status 0. Written without the C library:
// the heap may be what broke.
LONG WINAPI reportCrash(EXCEPTION_POINTERS* e)
{
    char line[] = "testhost: crashed: exception 0x00000000 at 0x00000000\n";
    // Writes eight digits from the last place back, one nibble per step: for 0xC0000005 at 31, the
    // 5 lands at index 38. The positions 31 and 45 below are the first digits after each 0x in the
    // text, so a change of wording moves them.
    auto hex = [&](size_t at, uint32_t v) {
        for (int i = 7; i >= 0; --i, v >>= 4)
            line[at + static_cast<size_t>(i)] = "0123456789ABCDEF"[v & 15u];
    };
    hex(31, static_cast<uint32_t>(e->ExceptionRecord->ExceptionCode));
    hex(45, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e->ExceptionRecord->ExceptionAddress)));
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, sizeof line - 1, &written, nullptr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace
#endif

// ---- Library ---------------------------------------------------------------------

std::unique_ptr<Library> Library::open(const std::string& path, std::string* error)
{
    std::unique_ptr<Library> lib(new Library());
#if defined(_WIN32)
    // The static initializer installs the filter once, on the first open(), and before the module
    // loads so that its start-up code is covered too.
    static const LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(reportCrash);
    (void)previous;
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        if (error)
            *error = format("LoadLibrary(%s) failed with error %lu", path.c_str(), GetLastError());
        return nullptr;
    }
    lib->handle_ = module;
    auto find = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
#else
    // RTLD_NOW makes an unresolved function fail here instead of at a later call; RTLD_LOCAL keeps
    // the plug-in's symbols out of the lookups of libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error)
            *error = format("dlopen(%s) failed: %s", path.c_str(), dlerror());
        return nullptr;
    }
    // Stored before the exports are looked up: a missing one returns early, and the destructor
    // then closes the module.
    lib->handle_ = handle;
    auto find = [&](const char* name) { return dlsym(handle, name); };
#endif
    void* load = find("LoadEffect");
    void* unload = find("UnLoadEffect");
    void* defaults = find("VoZIRKDefProps");
    // The message prints the three pointers together, so a null one shows which export is absent.
    if (!load || !unload || !defaults) {
        if (error)
            *error = format("%s lacks an export: LoadEffect %p, UnLoadEffect %p, VoZIRKDefProps %p", path.c_str(), load,
                            unload, defaults);
        return nullptr;
    }
    lib->loadEffect = reinterpret_cast<decltype(lib->loadEffect)>(load);
    lib->unLoadEffect = reinterpret_cast<decltype(lib->unLoadEffect)>(unload);
    lib->defaultProperties = reinterpret_cast<decltype(lib->defaultProperties)>(defaults);
    return lib;
}

std::unique_ptr<Library> Library::fromExports(decltype(&LoadEffect) load, decltype(&UnLoadEffect) unload,
                                             decltype(&VoZIRKDefProps) defaults)
{
    std::unique_ptr<Library> lib(new Library());
    lib->loadEffect = load;
    lib->unLoadEffect = unload;
    lib->defaultProperties = defaults;
    return lib;
}

Library::~Library()
{
    if (!handle_)
        return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

// A non-empty SONIVANE_PLUGIN wins; an empty one counts as unset. Otherwise the plug-in is
// expected beside the executable: /build/bin/tests gives /build/bin/libsonivane.so.
std::string defaultPluginPath()
{
    if (const char* over = getenv("SONIVANE_PLUGIN"))
        if (*over)
            return over;
#if defined(_WIN32)
    char self[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, n);
    const size_t cut = path.find_last_of("\\/");
    return (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + "sonivane.dll";
#else
    char self[4096] = {};
    // readlink() adds no terminator, so the string is built from the returned length; a failure
    // (-1) leaves the path empty.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    const size_t cut = path.find_last_of('/');
    // Without a slash dlopen() would search the library path, hence the explicit "./" when no
    // directory is known.
    return (cut == std::string::npos ? std::string("./") : path.substr(0, cut + 1)) + "libsonivane.so";
#endif
}

// Returns a reference without a null case, because a failed load aborts inside the initializer.
// release() gives up ownership, so no destructor closes the module at exit.
Library& sharedLibrary()
{
    // Kept open until the process ends: objects of static hosts may outlive main.
    static Library* shared = [] {
        std::string error;
        const std::string path = defaultPluginPath();
        Library* lib = Library::open(path, &error).release();
        if (!lib) {
            fprintf(stderr, "testhost: cannot load the plug-in: %s\n", error.c_str());
            abort();
        }
        return lib;
    }();
    return *shared;
}

}  // namespace testhost
