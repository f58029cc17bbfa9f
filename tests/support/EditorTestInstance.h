#pragma once

#include "support/FakePluginInstance.h"

#include <atomic>

// A fake hosted instance with an editor of a size the test sets, counting
// what the interface asks of it. Its editor does not tell its processor it
// is going, as the framework's own hosted editors do: whoever owns it must.
class EditorTestInstance : public FakePluginInstance
{
public:
    class Editor final : public juce::AudioProcessorEditor
    {
    public:
        Editor (EditorTestInstance& o, int width, int height) : juce::AudioProcessorEditor (o), owner (o)
        {
            ++owner.editorsAlive;
            setSize (width, height);
        }

        ~Editor() override
        {
            --owner.editorsAlive;
            ++owner.editorsDeleted;
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff3aa655)); }

        EditorTestInstance& owner;
    };

    EditorTestInstance (Options options, int width, int height, ProcessFunction process = {})
        : FakePluginInstance (std::move (options), std::move (process)), editorWidth (width), editorHeight (height)
    {
    }

    ~EditorTestInstance() override
    {
        if (editorsAlive.load() != 0 && destroyedWithEditorAlive != nullptr)
            *destroyedWithEditorAlive = true;
    }

    bool hasEditor() const override
    {
        ++hasEditorCalls;
        return true;
    }

    juce::AudioProcessorEditor* createEditor() override
    {
        ++createEditorCalls;
        return new Editor (*this, editorWidth, editorHeight);
    }

    Editor* getEditor() const { return dynamic_cast<Editor*> (getActiveEditor()); }

    int editorWidth, editorHeight;
    mutable std::atomic<int> hasEditorCalls { 0 };
    std::atomic<int> createEditorCalls { 0 }, editorsAlive { 0 }, editorsDeleted { 0 };
    bool* destroyedWithEditorAlive = nullptr; // set when the instance goes before its editor
};
