/*
 * Streams audio blocks into a 24-bit stereo WAV file: the pushing thread only copies samples into
 * a ring, and this object, itself a background thread, writes them to disk. Arming opens the file
 * and publishes the writer through an atomic pointer, starting capture lets blocks through, and
 * finishing withdraws the pointer, waits for calls in progress and then destroys the writer.
 * Arming holds recorderLock throughout and takes statusLock inside it, briefly, for the file, text
 * and writer ownership that status readers may meet. Stops requested from the audio thread are
 * finished later by a worker on the background thread.
 */
#include "AudioRecordingController.h"

#include "DebugLog.h"
#include "RecordingFiles.h"

#include <cmath>

AudioRecordingController::AudioRecordingController()
    : juce::TimeSliceThread ("SVI Audio Recording Writer")
{
}

AudioRecordingController::~AudioRecordingController()
{
    {
        // The inner scope gives the lock up before the calls below, which wait for the background
        // thread; holding it there could deadlock with a time slice that wants it.
        const juce::ScopedLock lock (recorderLock);
        finishRecording ("Recording stopped: SVI is closing");
    }

    removeTimeSliceClient (&stopWorker);
    stopThread (5000);
}

//==============================================================================
juce::File AudioRecordingController::getRecordingsFolder()
{
    return RecordingFiles::getFolder();
}

juce::File AudioRecordingController::makeRecordingFile()
{
    return RecordingFiles::chooseFreeFile (getRecordingsFolder(), juce::Time::getCurrentTime(), ".wav");
}

//==============================================================================
void AudioRecordingController::prepareAudioRecorder (double newRate, int newBlockSize)
{
    const auto rate = newRate > 0.0 ? newRate : 0.0;
    const auto oldRate = sampleRate.exchange (rate);
    blockSize = juce::jmax (0, newBlockSize);

    // A WAV file holds one sample rate, so a real change ends the recording. 48000 to 48000.2
    // carries on; 44100 to 48000, or a rate of zero on either side, does not.
    if (isAudioRecordingArmed() && (rate == 0.0 || oldRate == 0.0 || std::abs (rate - oldRate) > 0.5))
    {
        const juce::ScopedLock lock (recorderLock);
        finishRecording ("Recording stopped: audio device sample rate changed");
    }
}

void AudioRecordingController::releaseAudioRecorder()
{
    {
        const juce::ScopedLock lock (recorderLock);
        finishRecording ("Recording stopped: audio device was stopped");
    }

    sampleRate = 0.0;
    blockSize = 0;
}

//==============================================================================
juce::Result AudioRecordingController::failArm (const juce::String& message)
{
    return RecordingFiles::failArm (statusLock, statusText, message);
}

juce::Result AudioRecordingController::armAudioRecording()
{
    const juce::ScopedLock lock (recorderLock);

    // Ends a recording that is still armed, so two writers never overlap; the empty reason shows
    // as "Ready".
    finishRecording ({});

    const auto rate = sampleRate.load();
    if (const auto problem = RecordingFiles::checkBeforeArming (rate); problem.isNotEmpty())
        return failArm (problem);

    const auto file = makeRecordingFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);

    if (! stream->openedOk())
    {
        // Closed before deleting, as some platforms refuse to delete an open file.
        stream.reset();
        file.deleteFile();
        return failArm ("The WAV file could not be created:\n\n" + file.getFullPathName());
    }

    juce::WavAudioFormat wav;
    // The writer takes the stream over only if creation succeeds, so on null it is still ours to
    // close.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, juce::AudioChannelSet::stereo(),
                                                                          24, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile();
        return failArm ("The 24-bit stereo WAV writer could not be created.");
    }

    stream.release(); // the writer owns it now

    if (! isThreadRunning())
    {
        startThread();

        if (! stopWorkerAdded)
        {
            addTimeSliceClient (&stopWorker);
            stopWorkerAdded = true;
        }
    }

    // Room for two seconds or eight blocks, at least 32768 frames, to ride out slow disk writes.
    // At 48000 Hz with blocks of 512 that is 96000 frames; with blocks of 16384 it is 131072.
    const auto ringFrames = juce::jmax (32768, juce::roundToInt (2.0 * rate), 8 * blockSize.load());
    auto threaded = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (writer.release(), *this, ringFrames);
    // Counted in samples, so the file is flushed about once a second.
    threaded->setFlushInterval (juce::roundToInt (rate));
    auto* published = threaded.get();

    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> previous;
    {
        const juce::ScopedLock statusScope (statusLock);
        previous = std::move (ownedWriter);
        ownedWriter = std::move (threaded);
        currentFile = file;
        statusText = "Armed";
    }
    // Destroyed outside statusLock, because a writer's destructor may write to disk and would hold
    // up status readers.
    previous.reset();

    samplesWritten = 0;
    recordedBeats = 0.0;
    droppedBlocks = 0;
    capturing = false;
    // Published last, so no block can reach the writer before the counters are reset and capturing
    // is off.
    armedWriter.store (published);

    debugLog ("[Recording] audio recording armed | file=" + file.getFullPathName()
              + " | sampleRate=" + juce::String (rate, 1) + " | channels=2 | bitDepth=24");
    return juce::Result::ok();
}

juce::Result AudioRecordingController::armAndStartAudioRecording()
{
    auto result = armAudioRecording();

    if (result.wasOk())
        startAudioCapture();

    return result;
}

//==============================================================================
void AudioRecordingController::startAudioCapture() noexcept
{
    // A stop request still waiting for the worker keeps capture from being switched on again.
    if (isAudioRecordingArmed() && ! stopGate.isStopRequested())
        capturing = true;
}

void AudioRecordingController::setAudioRecordedBeats (double beats) noexcept
{
    recordedBeats = juce::jmax (0.0, beats);
}

void AudioRecordingController::pushAudioRecordingBlock (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();

    if (! capturing.load() || armedWriter.load() == nullptr || numSamples < 1 || buffer.getNumChannels() < 1)
        return;

    // Counted in before the pointer is read again: a stop clears the pointer
    // first and then waits for this count, so the writer outlives the write.
    const RecorderStopGate::Pass pass (stopGate);

    if (auto* writer = armedWriter.load())
    {
        // Mono input is written to both sides; channels after the second are ignored.
        const float* channels[] = { buffer.getReadPointer (0),
                                    buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0) };

        // A full ring refuses the whole block. It is counted and lost rather than waited for, so
        // the file becomes shorter by that block.
        if (writer->write (channels, numSamples))
            samplesWritten.fetch_add (numSamples);
        else
            droppedBlocks.fetch_add (1);
    }
}

//==============================================================================
void AudioRecordingController::stopAudioRecording (const juce::String& reason)
{
    stopGate.stop (reason, [this] (const juce::String& r) { requestStopFromAudioThread (r); },
                           [this] (const juce::String& r) { finishRecording (r); });
}

void AudioRecordingController::requestStopFromAudioThread (const juce::String& reason) noexcept
{
    const RecorderStopGate::Pass pass (stopGate);

    if (armedWriter.load() != nullptr)
    {
        // Takes effect at once, so later blocks are left out while the finish waits for the
        // worker.
        capturing = false;
        stopGate.requestStop (reason);
    }
}

int AudioRecordingController::StopWorker::useTimeSlice()
{
    owner.stopGate.serveRequest ([this] (const juce::String& reason) { owner.finishRecording (reason); });
    // Asks to be called again in about 20 ms, which sets how soon a requested stop is served.
    return 20;
}

// May be called when nothing is armed: it then only drops a pending request and leaves the status
// text and last file as they were.
void AudioRecordingController::finishRecording (const juce::String& reason)
{
    capturing = false;
    auto* armed = armedWriter.exchange (nullptr);

    if (armed == nullptr && ownedWriter == nullptr)
    {
        stopGate.dropRequest();
        return;
    }

    // Must follow the exchange above: new passes find a null pointer, and those already counted in
    // end before the writer is destroyed.
    stopGate.closeAfterPasses();

    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
    juce::File file;
    {
        const juce::ScopedLock statusScope (statusLock);
        writer = std::move (ownedWriter);
        file = currentFile;
        currentFile = juce::File();
        statusText = "Finalising recording...";
    }

    // Drains the ring into the file, completes the header and closes it.
    writer.reset();

    // Final by now, since no pass can still add to it. A file that was armed but got no samples is
    // deleted.
    const auto samples = samplesWritten.load();
    const auto keep = samples > 0 && file.existsAsFile();

    if (! keep && file.exists())
        file.deleteFile();

    const auto shownReason = reason.isNotEmpty() ? reason : juce::String ("Ready");
    {
        const juce::ScopedLock statusScope (statusLock);
        if (keep)
            lastCompletedFile = file;
        statusText = shownReason;
    }

    if (keep)
        debugLog ("[Recording] audio recording stopped | file=" + file.getFullPathName() + " | samples=" + juce::String (samples)
                  + " | droppedBlocks=" + juce::String (droppedBlocks.load()) + " | reason=" + shownReason);
    else if (file != juce::File())
        debugLog ("[Recording] empty armed recording discarded | file=" + file.getFullPathName());
}

//==============================================================================
AudioRecordingStatus AudioRecordingController::getAudioRecordingStatus() const
{
    AudioRecordingStatus status;
    status.armed = isAudioRecordingArmed();
    status.capturing = isAudioCapturing();
    status.sampleRate = sampleRate.load();
    status.samplesWritten = samplesWritten.load();
    status.recordedBeats = recordedBeats.load();
    status.droppedBlocks = droppedBlocks.load();

    // Only the files and the text need the lock, and recorderLock is not taken, so a status query
    // need not wait while a recording drains to disk.
    const juce::ScopedLock lock (statusLock);
    status.currentFile = currentFile;
    status.lastCompletedFile = lastCompletedFile;
    status.statusText = statusText;
    return status;
}

void AudioRecordingController::runWithLocksHeld (const std::function<void()>& fn)
{
    // Same order as in arming; the reverse could deadlock.
    const juce::ScopedLock recorder (recorderLock);
    const juce::ScopedLock status (statusLock);
    fn();
}
