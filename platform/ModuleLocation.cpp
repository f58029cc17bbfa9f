#include "ModuleLocation.h"

#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <stdlib.h>
#include <sys/auxv.h>
#include <utility>

namespace
{
    juce::File realPathOf (const char* path)
    {
        char resolved[PATH_MAX];

        if (path != nullptr && realpath (path, resolved) != nullptr)
            return juce::File (juce::CharPointer_UTF8 (resolved));

        return {};
    }

    // True when the address lies in the main program rather than in a shared
    // object: both map to the same load base as the program's own headers.
    bool isInMainProgram (const void* address)
    {
        const auto* programHeaders = reinterpret_cast<const void*> (getauxval (AT_PHDR));
        Dl_info ours {}, program {};

        if (programHeaders != nullptr && dladdr (address, &ours) != 0 && dladdr (programHeaders, &program) != 0)
            return ours.dli_fbase == program.dli_fbase;

        // glibc names the main program by its argv[0], which may be relative;
        // a shared object comes with the path it was loaded from.
        return dladdr (address, &ours) != 0 && ours.dli_fname != nullptr
                && (ours.dli_fname[0] != '/' || realPathOf (ours.dli_fname) == realPathOf ("/proc/self/exe"));
    }

    // Never destroyed: threads still logging at process exit read them.
    std::mutex& overrideLock()
    {
        static auto* lock = new std::mutex();
        return *lock;
    }

    juce::File& overrideFolder()
    {
        static auto* folder = new juce::File();
        return *folder;
    }
}

namespace ModuleLocation
{
    juce::File getModuleFile()
    {
        static const auto* file = new juce::File (getModuleFileContaining (reinterpret_cast<const void*> (&getModuleFile)));
        return *file;
    }

    juce::File getModuleFileContaining (const void* address)
    {
        // The framework resolves the main program's argv[0] against the current
        // folder, which is wrong once the program was started through PATH or
        // changed folder; the kernel knows the real executable.
        if (isInMainProgram (address))
        {
            const auto executable = realPathOf ("/proc/self/exe");

            if (executable != juce::File())
                return executable;
        }

        // A shared object, found as the framework finds its own module.
        Dl_info info {};

        if (dladdr (address, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] != 0)
            return juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (info.dli_fname));

        return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    }

    juce::File getModuleFolder()
    {
        {
            const std::lock_guard<std::mutex> lock (overrideLock());

            if (overrideFolder() != juce::File())
                return overrideFolder();
        }

        return getModuleFile().getParentDirectory();
    }

    juce::File setModuleFolderForTesting (const juce::File& folder)
    {
        const std::lock_guard<std::mutex> lock (overrideLock());
        return std::exchange (overrideFolder(), folder);
    }
}
