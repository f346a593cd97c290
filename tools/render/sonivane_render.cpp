// sonivane-render: Sonivane's signals as audio files.
//
// The plug-in is loaded and driven through testhost exactly as a host drives it: the
// instance announces its properties, the tool finds each --set label among those shown at
// that moment and sets the value through the descriptor's type, then runs the block loop
// and hands the blocks to libsndfile.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "render_front_end.h"
#include "sonivane_version.h"
#include "stored_render.h"

using namespace render_tool;

int main(int argc, char** argv)
{
    Options o;
    bool help = false;
    if (!parseArguments(argc, argv, &o, &help))
        return kUsage;
    if (help) {
        std::fputs(usageText().c_str(), stdout);
        return kOk;
    }
    const std::string path = render::pluginPath(o.pluginPath);
    std::string error;
    if (o.version) {
        std::printf("sonivane-render %s\n", SONIVANE_VERSION_STRING);
        std::unique_ptr<testhost::Library> library = testhost::Library::open(path, &error);
        if (library) {
            char name[kPluginNameSize + 1] = {};
            int32_t number = 0;
            library->defaultProperties(name, &number, nullptr);
            std::printf("plug-in: %s (reports \"%.*s\", number %d)\n", path.c_str(), kPluginNameSize, name, number);
        } else {
            std::printf("plug-in: not loaded (%s)\n", error.c_str());
        }
        return kOk;
    }
    if (o.haveOutput && o.output.empty()) {
        usageError("the output name is empty; give a file name, or - for standard output");
        return kUsage;
    }
    const bool demo = !o.haveOutput && o.assignments.empty() && !o.list;
    if (!o.haveOutput && !demo && !o.list) {
        usageError("no output file given");
        return kUsage;
    }
    if (o.output == "-" && isatty(1) && !o.list) {
        usageError("standard output is a terminal; pipe it into a program or give a file name");
        return kUsage;
    }

    std::unique_ptr<testhost::Library> library = testhost::Library::open(path, &error);
    if (!library) {
        std::fprintf(stderr, "sonivane-render: %s\n", render::pluginLoadError(o.pluginPath, path, error).c_str());
        return kFailed;
    }
    render::installStopHandlers();
    return demo ? runDemo(o, *library) : runOne(o, *library);
}
