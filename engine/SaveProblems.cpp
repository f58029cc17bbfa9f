/*
 * Keeps a process-wide list of notices about saving that failed, until a caller takes them. Failed
 * settings writes and the folder check at start both go to the log at once and leave their notices
 * through one helper. A single mutex guards the list and the two flags that limit each kind to
 * once per run. It is held only while these are touched, not during logging or file work.
 */
#include "SaveProblems.h"

#include "BuildNames.h"
#include "DebugLog.h"
#include "SettingsStore.h"
#include "platform/AtomicFile.h"

#include <mutex>
#include <utility>

namespace
{
    std::mutex lock;
    std::vector<SaveProblems::Notice> pending;
    bool settingsFailureTold = false;
    bool foldersChecked = false;

    // Takes the lock itself, so a caller must have let go of it first: a std::mutex cannot be
    // locked twice by one thread.
    void leaveNotice (SaveProblems::Notice notice)
    {
        const std::lock_guard<std::mutex> guard (lock);
        pending.push_back (std::move (notice));
    }

    // The folders a killed save can leave a temporary in, sub-folders and
    // the other build's presets folder included; none is created here.
    void removeStaleTemporaries()
    {
        const auto module = getModuleFolder();

        for (const auto* name : { "Settings", "Presets", "Presets32", "PointerMaps" })
            if (const auto folder = module.getChildFile (name); folder.isDirectory())
                for (const auto& file : AtomicFile::removeStaleTemporaries (folder, true))
                    debugLog ("[Startup] stale temporary removed | file=" + file.getFullPathName());
    }

    // The first folder of ours that takes no file, with the reason.
    bool findUnwritableFolder (juce::File& folder, juce::String& reason)
    {
        const auto module = getModuleFolder();

        // The module folder comes first because the other two lie inside it: when it cannot be
        // written, it is the one named.
        for (const auto& candidate : { module, module.getChildFile ("Settings"), module.getChildFile (BuildNames::presetsFolderName) })
        {
            // Starts as ok, so a folder that exists goes straight to the write test.
            auto result = juce::Result::ok();

            // A regular file of that name answers the write below with "Not a
            // directory", which says more than the framework's "File exists".
            if (! candidate.exists())
                result = candidate.createDirectory();

            // Skipped when the folder could not be created, which keeps the reason of that
            // failure.
            if (result.wasOk())
                result = AtomicFile::probeWritable (candidate);

            if (result.failed())
            {
                folder = candidate;
                reason = result.getErrorMessage();
                return true;
            }
        }

        return false;
    }
}

namespace SaveProblems
{
    void noteSettingsWriteFailed (const juce::File& file, const juce::String& reason)
    {
        debugLog ("[Settings] write failed | file=" + file.getFullPathName() + " | reason=" + reason);

        {
            const std::lock_guard<std::mutex> guard (lock);

            // Reads and sets the flag in one step under the lock: of two threads failing together
            // only one sees false and goes on. The block ends before leaveNotice, which locks
            // again.
            if (std::exchange (settingsFailureTold, true))
                return;
        }

        leaveNotice ({ "Settings Not Saved",
                       juce::String (BuildNames::applicationName) + " could not write its settings to\n"
                           + file.getFullPathName() + "\n\nReason: " + reason
                           + "\n\nThe last good settings file is unchanged; settings changed since then are not kept."
                             " Further failures of this run are written to the log only." });
    }

    void checkFoldersOncePerRun()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);

            // Set before the work starts, so a second caller returns at once, possibly while the
            // first is still checking.
            if (std::exchange (foldersChecked, true))
                return;
        }

        removeStaleTemporaries();

        juce::File folder;
        juce::String reason;

        if (! findUnwritableFolder (folder, reason))
            return;

        debugLog ("[Startup] folder cannot be written | folder=" + folder.getFullPathName() + " | reason=" + reason);
        leaveNotice ({ "Files Cannot Be Saved",
                       "Settings, presets and the session cannot be saved in " + folder.getFullPathName()
                           + "\n\nReason: " + reason });
    }

    std::vector<Notice> takePendingNotices()
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Moves the list out and leaves an empty one under the same lock, so a notice arriving
        // meanwhile lands either in this batch or in the next.
        return std::exchange (pending, {});
    }

    void startNewRunForTesting()
    {
        const std::lock_guard<std::mutex> guard (lock);
        pending.clear();
        settingsFailureTold = false;
        foldersChecked = false;
    }
}
