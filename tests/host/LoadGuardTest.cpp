// The restore's load guard against a real crash. This test binary runs
// itself again as a child that writes the load marker and then loads our
// test effect in a mode that crashes it; the parent finds the marker the
// child left and quarantines the plug-in, as the next restore would.

#include "engine/DebugLog.h"
#include "engine/PluginCore.h"
#include "support/ChildProcess.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

namespace
{
    constexpr const char* folderVariable = "SVI_LOAD_GUARD_FOLDER";
    constexpr const char* identityFileName = "guarded-identity.xml";

    TestHelpers::ChildResult runChild (const juce::File& folder, const juce::StringArray& extraEnvironment)
    {
        return TestHelpers::runThisBinaryAsChild ("LoadGuardChild.*", folder.getChildFile ("child-output.txt"), extraEnvironment);
    }
}

// The child's part; run only by the test below, which names the module
// folder through the environment.
TEST (LoadGuardChild, DISABLED_WritesTheMarkerAndCrashesInsideTheRestoreLoad)
{
    const auto* folderPath = std::getenv (folderVariable);
    if (folderPath == nullptr)
        GTEST_SKIP() << "started by LoadGuard.CrashInsideARestoreLoadIsQuarantinedByTheNextCheck only";

    // The crash is expected; no core file for it.
    TestHelpers::disableCoreFiles();

    const juce::File folder (folderPath);
    ModuleLocation::setModuleFolderForTesting (folder);

    const auto saved = juce::XmlDocument::parse (folder.getChildFile (identityFileName));
    ASSERT_NE (saved, nullptr);
    const auto identity = readIdentityAttributes (*saved);

    PluginCore core;
    core.writePluginLoadMarker (identity, 2);
    const auto loaded = core.loadPluginForRestore (juce::File (identity.pluginPath), identity);

    // Reached only when the plug-in did not crash.
    ADD_FAILURE() << "the plug-in did not crash; load returned " << (loaded ? "true" : "false");
}

TEST (LoadGuard, CrashInsideARestoreLoadIsQuarantinedByTheNextCheck)
{
    TestHelpers::ScopedModuleFolder folder;
    PluginQuarantine::clearSharedEntriesForTesting();

    // The identity a session would have saved for the effect, taken in this
    // process where the effect behaves.
    PluginIdentity identity;
    {
        PluginCore core;
        juce::OwnedArray<juce::PluginDescription> types;
        juce::String error;
        ASSERT_TRUE (core.scanPluginFile (SVI_TEST_EFFECT_VST3, types, error)) << error;
        identity = PluginCore::makeIdentity (*types[0], {});
    }
    ASSERT_EQ (identity.pluginPath, juce::File (SVI_TEST_EFFECT_VST3).getFullPathName());

    juce::XmlElement saved ("Identity");
    writeIdentityAttributes (saved, identity);
    ASSERT_TRUE (saved.writeTo (folder.get().getChildFile (identityFileName)));

    // The child's own temporary folders land in ours and go with it.
    const auto childTemp = folder.get().getChildFile ("tmp");
    ASSERT_TRUE (childTemp.createDirectory().wasOk());
    clearDebugLog();

    const auto child = runChild (folder.get(), { juce::String (folderVariable) + "=" + folder.get().getFullPathName(),
                                                 "SVI_TEST_EFFECT_MODE=Crash In Constructor",
                                                 "TMPDIR=" + childTemp.getFullPathName() });
    ASSERT_TRUE (child.started);
    ASSERT_TRUE (child.finished) << "the child hung\n" << child.output;
    ASSERT_TRUE (WIFSIGNALED (child.status)) << "the child exited with " << WEXITSTATUS (child.status) << "\n" << child.output;
    EXPECT_EQ (WTERMSIG (child.status), SIGSEGV);

    // The last line the child logged names the call it died in.
    const auto log = TestHelpers::debugLogTexts();
    ASSERT_FALSE (log.isEmpty());
    EXPECT_TRUE (log.contains ("[PluginLoadDiagnostic] 01 scan begin | path=" + identity.pluginPath)) << log.joinIntoString ("\n");
    EXPECT_EQ (log[log.size() - 1], "[PluginLoadDiagnostic] 03 format scan call begin | format=VST3") << log.joinIntoString ("\n");

    // The marker survived with the plug-in's identity.
    const auto markerFile = PluginCore::getPluginLoadMarkerFile();
    ASSERT_TRUE (markerFile.existsAsFile()) << child.output;
    const auto marker = juce::XmlDocument::parse (markerFile);
    ASSERT_NE (marker, nullptr);
    EXPECT_EQ (marker->getTagName(), "SelvaranPluginLoadMarker");
    EXPECT_EQ (marker->getIntAttribute ("tabIndex", -1), 2);

    PluginCore next;
    const auto displayName = PluginCore::getPluginDisplayName (identity);
    EXPECT_EQ (marker->getStringAttribute ("displayName"), displayName);
    EXPECT_EQ (marker->getStringAttribute ("key"), next.getQuarantineKey (identity));
    EXPECT_EQ (marker->getStringAttribute ("pluginName"), identity.pluginName);
    EXPECT_EQ (marker->getStringAttribute ("pluginPath"), identity.pluginPath);
    EXPECT_EQ (marker->getStringAttribute ("pluginFormatName"), "VST3");
    EXPECT_EQ (marker->getIntAttribute ("pluginUniqueId"), identity.pluginUniqueId);
    const auto startedAt = marker->getStringAttribute ("startedAt");
    EXPECT_TRUE (startedAt.isNotEmpty());

    EXPECT_FALSE (next.isPluginQuarantined (identity));
    juce::StringArray warnings;
    next.checkInterruptedPluginLoad (warnings);

    EXPECT_EQ (warnings, juce::StringArray ("Quarantined plugin after previous interrupted load/restore: " + displayName));
    EXPECT_FALSE (markerFile.exists());

    juce::String reason;
    ASSERT_TRUE (next.isPluginQuarantined (identity, &reason));
    EXPECT_TRUE (reason.startsWith ("Previous plugin load/restore did not complete (started ")) << reason;
    EXPECT_EQ (reason, "Previous plugin load/restore did not complete (started " + startedAt + ")");

    PluginQuarantine::clearSharedEntriesForTesting();
}
