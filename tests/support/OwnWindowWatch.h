#pragma once

#include <X11/Xlib.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Notes each window of this process (or of a child of it) that is mapped on
// the display, through a connection and a thread of its own: a test that
// shows a window outside the desktop lock covers the windows of the
// on-screen test running beside it, and takes its clicks.
class OwnWindowWatch
{
public:
    // Watches the display DISPLAY names; watches nothing without one.
    OwnWindowWatch();
    ~OwnWindowWatch();

    // The names of this process's windows mapped since the last call, once
    // the server's notices of what it mapped before this call are read.
    std::vector<std::string> takeMappedWindows();

private:
    void run();
    void readEvents();
    void nameMappedWindows();
    bool isOurs (::Window window);
    std::string titleOf (::Window window);

    Display* display = nullptr;
    int wakeRead = -1, wakeWrite = -1;
    std::thread thread;

    std::mutex lock;
    std::condition_variable answered;
    std::vector<std::pair<::Window, std::string>> mapped;   // the watch's thread's only
    std::vector<std::string> names;   // for takeMappedWindows
    std::uint64_t asked = 0, served = 0;
    bool stopping = false;
};
