// Every way the main view clears or attaches a hosted editor after a prompt
// or a chooser. Their modal loops are nested rounds of the event loop, run
// from a callback of an outer round that still means to call the callbacks
// it took in; the nested rounds refill that round's list and free what it
// held. A callback taken out of the loop in such a round, the cleared
// editor's or one an attach takes out and puts back, would be called after
// it was freed.

#include "support/EditorFixture.h"
#include "support/EditorTestInstance.h"
#include "support/TestHelpers.h"
#include "ui/MainViewTestAccess.h"

#include "engine/SessionState.h"
#include "platform/NextEventLoopRound.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
    // Set while the operation under test runs, inside the round its message
    // came in.
    bool operationRunning = false;

    // A descriptor in the host's event loop. Each time it is put in, its
    // callback counts its calls apart, also those after it was taken out,
    // and tells when the loop freed it while the operation ran: the round
    // the operation runs in took it in, and only a nested round can have
    // dropped that round's hold on it.
    class LoopConnection
    {
    public:
        struct Registration
        {
            bool registered = true;
            int calls = 0, callsAfterRemoval = 0;
            bool freedInTheOperationsRound = false;
        };

        using History = std::vector<std::shared_ptr<Registration>>;

        explicit LoopConnection (std::shared_ptr<History> h = std::make_shared<History>()) : history (std::move (h)) { add(); }

        ~LoopConnection()
        {
            remove();
            ::close (fd);
        }

        void signal() { eventfd_write (fd, 1); }

        // Out and in again, as a plug-in made with the framework does with
        // its own loop's descriptors when one of its editors is attached.
        void renew()
        {
            remove();
            add();
        }

    private:
        void add()
        {
            auto registration = std::make_shared<Registration>();
            history->push_back (registration);
            const auto freed = std::shared_ptr<void> (nullptr, [registration] (void*)
            {
                registration->freedInTheOperationsRound = registration->freedInTheOperationsRound || operationRunning;
            });
            juce::LinuxEventLoop::registerFdCallback (fd, [registration, freed] (int ready)
            {
                eventfd_t count = 0;
                [[maybe_unused]] const auto r = ::read (ready, &count, sizeof (count));
                ++(registration->registered ? registration->calls : registration->callsAfterRemoval);
            });
            registered = registration.get();
        }

        void remove()
        {
            if (registered == nullptr)
                return;
            juce::LinuxEventLoop::unregisterFdCallback (fd);
            registered->registered = false;
            registered = nullptr;
        }

        const int fd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::shared_ptr<History> history;
        Registration* registered = nullptr;
    };

    int callsAfterRemoval (const LoopConnection::History& history)
    {
        int n = 0;
        for (auto& r : history)
            n += r->callsAfterRemoval;
        return n;
    }

    int freedInTheOperationsRound (const LoopConnection::History& history)
    {
        int n = 0;
        for (auto& r : history)
            n += r->freedInTheOperationsRound ? 1 : 0;
        return n;
    }

    // One plug-in file: its own loop's descriptor, shared by its instances,
    // and the connections of every editor made of it.
    struct Library
    {
        std::shared_ptr<LoopConnection::History> loopHistory = std::make_shared<LoopConnection::History>();
        LoopConnection loop { loopHistory };
        std::shared_ptr<LoopConnection::History> editorConnections = std::make_shared<LoopConnection::History>();
        int typesPerFile = 1;
        int editorsMade = 0;
    };

    class LibraryInstance final : public EditorTestInstance
    {
    public:
        class Editor final : public juce::AudioProcessorEditor
        {
        public:
            Editor (LibraryInstance& o) : juce::AudioProcessorEditor (o), connection (o.library.editorConnections)
            {
                setSize (300, 200);
                ++o.library.editorsMade;
                o.library.loop.renew();
            }

            LoopConnection connection;
        };

        LibraryInstance (Library& l, const juce::String& name)
            : EditorTestInstance (optionsNamed (name), 300, 200), library (l)
        {
        }

        juce::AudioProcessorEditor* createEditor() override { return new Editor (*this); }

        Library& library;

    private:
        static Options optionsNamed (const juce::String& name)
        {
            Options options;
            options.name = name;
            return options;
        }
    };

    // Makes the library's instances from any ".vst3" file, with as many
    // types in it as the library says.
    class LibraryFormat final : public juce::AudioPluginFormat
    {
    public:
        explicit LibraryFormat (Library& l) : library (l) {}

        juce::String getName() const override { return "Library VST3"; }

        void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& path) override
        {
            for (int i = 0; i < library.typesPerFile; ++i)
            {
                auto* type = results.add (new juce::PluginDescription());
                type->name = "Library Effect " + juce::String (i + 1);
                type->pluginFormatName = getName();
                type->fileOrIdentifier = path;
                type->uniqueId = i + 1;
            }
        }

        bool fileMightContainThisPluginType (const juce::String& path) override { return path.endsWithIgnoreCase (".vst3"); }
        juce::String getNameOfPluginFromIdentifier (const juce::String& path) override { return path; }
        bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
        bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
        bool canScanForPlugins() const override { return false; }
        bool isTrivialToScan() const override { return true; }
        juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
        juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
        bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    private:
        void createPluginInstance (const juce::PluginDescription& type, double, int, PluginCreationCallback callback) override
        {
            callback (std::make_unique<LibraryInstance> (library, type.name), {});
        }

        Library& library;
    };

    // As a modal loop runs: a round that takes what is ready (a message
    // the prompt posted among it), then rounds with nothing to do.
    void runModalRounds()
    {
        juce::MessageManager::callAsync ([] {});
        const NextEventLoopRound::NestedLoopScope nested;
        for (int i = 0; i < 3; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
    }

    struct NestedLoopFixture
    {
        Library library;
        TestHelpers::TestMenuExtension extension;
        TestHelpers::EditorFixture f { &extension };
        juce::File bundle = f.folder.get().getChildFile ("Library.vst3");

        NestedLoopFixture()
        {
            // In front of the formats the engine adds, which come only once
            // a file is scanned.
            f.core().getFormatManager().addFormat (new LibraryFormat (library));
            bundle.createDirectory();
            f.services.prompts.whileOpen = runModalRounds;
            f.services.chooser.whileOpen = runModalRounds;
        }

        void showInSelectedTab()
        {
            TestHelpers::placeInSelectedTab (f.core(), std::make_unique<LibraryInstance> (library, "Shown"));
            f.view().refreshFromCore();
        }

        // Runs rounds until the condition holds, for at most a few seconds.
        template <typename Condition>
        bool pumpUntil (Condition condition)
        {
            for (int i = 0; i < 100 && ! condition(); ++i)
                TestHelpers::EditorFixture::settle (30);
            return condition();
        }
    };

    void restoreEmptyAndMissingTab (TestHelpers::EditorFixture& f)
    {
        TabState empty;
        empty.tabName = "Shown";
        TabState missing;
        missing.index = 1;
        missing.type = 2;
        missing.hasPlugin = true;
        missing.identity.pluginName = "Lost Effect";
        missing.identity.pluginPath = "/nonexistent/Lost Effect.vst3";
        missing.identity.pluginFormatName = "VST3";
        SessionState session;
        session.tabs = { empty, missing };
        juce::StringArray warnings;
        ASSERT_TRUE (f.core().restoreSessionState (session, warnings));
        f.core().selectTab (0);
        f.core().getTabListModel().setSelected (0);
    }
}

TEST (HostedEditorAfterNestedLoop, NoCallbackOfTheOuterRoundIsCalledOnceFreed)
{
    struct Case
    {
        const char* path;
        std::function<void (NestedLoopFixture&)> prepare;
        std::function<void (NestedLoopFixture&)> run; // from a message, as the user's input comes
        bool attaches;
    };

    const Case cases[] = {
        { "the chooser's load",
          [] (NestedLoopFixture& t) { t.f.services.chooser.results = { { t.bundle } }; },
          [] (NestedLoopFixture& t) { t.f.view().loadPluginIntoMainSlot(); }, true },
        { "Replace Plugin",
          [] (NestedLoopFixture& t) { t.f.services.chooser.results = { { t.bundle } }; },
          [] (NestedLoopFixture& t) { t.f.view().replacePlugin(); }, true },
        { "the repair's locate",
          [] (NestedLoopFixture& t)
          {
              restoreEmptyAndMissingTab (t.f);
              t.f.services.chooser.results = { { t.bundle } };
              t.f.services.prompts.answers = { 1, 1, 0 }; // locate, use it, save later
          },
          [] (NestedLoopFixture& t) { t.f.view().locateMissingPlugins(); }, true },
        { "a drop that replaces",
          [] (NestedLoopFixture& t) { t.f.services.prompts.answers = { 2 }; },
          [] (NestedLoopFixture& t) { t.f.view().filesDropped ({ t.bundle.getFullPathName() }, 10, 10); }, true },
        { "a drop into a new tab, of a file with two types",
          [] (NestedLoopFixture& t)
          {
              t.library.typesPerFile = 2;
              t.f.services.prompts.answers = { 1, 1 }; // Open New Tab, then Load
          },
          [] (NestedLoopFixture& t) { t.f.view().filesDropped ({ t.bundle.getFullPathName() }, 10, 10); }, true },
        { "the + tab, after a prompt in the same round",
          [] (NestedLoopFixture&) {},
          [] (NestedLoopFixture& t)
          {
              UiServices::prompts().ask (UiServices::Question());
              t.f.access().tabBar().getAddTabButton().onClick();
          }, false },
        { "an outside open of a file with two types",
          [] (NestedLoopFixture& t)
          {
              t.library.typesPerFile = 2;
              t.f.services.prompts.answers = { 1 };
          },
          [] (NestedLoopFixture& t) { t.f.view().openPluginPathExternally (t.bundle.getFullPathName(), false); }, true },
        { "the Recording view's return, after a prompt in the same round",
          // Opened before the tab's editor came: none is attached until it closes.
          [] (NestedLoopFixture& t) { t.f.view().toggleRecordingView(); },
          [] (NestedLoopFixture& t)
          {
              UiServices::prompts().ask (UiServices::Question());
              t.f.view().toggleRecordingView();
          }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        NestedLoopFixture t;
        c.prepare (t);
        t.showInSelectedTab();
        auto* shown = t.f.access().hostedEditorContainer().getEditor();
        ASSERT_EQ (shown != nullptr, ! t.f.access().recordingView().isVisible());
        t.f.settle();
        const auto editorsBefore = t.library.editorsMade;

        auto done = std::make_shared<bool> (false);
        NestedLoopFixture* fixture = &t;
        const auto run = c.run;
        juce::MessageManager::callAsync ([fixture, run, done]
        {
            operationRunning = true;
            run (*fixture);
            operationRunning = false;
            *done = true;
        });

        // Ready in the same round as the message, after it.
        t.library.loop.signal();
        if (auto* editor = dynamic_cast<LibraryInstance::Editor*> (shown))
            editor->connection.signal();

        ASSERT_TRUE (t.pumpUntil ([&] { return *done; }));
        if (c.attaches)
            ASSERT_TRUE (t.pumpUntil ([&] { return t.f.access().hostedEditorContainer().getEditor() != nullptr && t.library.editorsMade > editorsBefore; }));
        t.f.settle (100);

        EXPECT_EQ (freedInTheOperationsRound (*t.library.loopHistory), 0) << "the plug-in's own connection";
        EXPECT_EQ (freedInTheOperationsRound (*t.library.editorConnections), 0) << "an editor's connection";
        EXPECT_EQ (callsAfterRemoval (*t.library.loopHistory), 0) << "the plug-in's own connection";
        EXPECT_EQ (callsAfterRemoval (*t.library.editorConnections), 0) << "an editor's connection";
    }
}
