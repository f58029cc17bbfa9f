#include "OwnWindowWatch.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

namespace
{
    // The parent of a process, from /proc; 0 when it is gone.
    pid_t parentOf (pid_t pid)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string line;
        std::getline (stat, line);

        // The name in parentheses may hold spaces: the fields after it are plain.
        const auto close = line.rfind (')');
        if (close == std::string::npos)
            return 0;

        char state = 0;
        int parent = 0;
        return std::sscanf (line.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? (pid_t) parent : 0;
    }
}

OwnWindowWatch::OwnWindowWatch()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    int pipeEnds[2];
    if (pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    wakeRead = pipeEnds[0];
    wakeWrite = pipeEnds[1];

    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
    XSync (display, False);
    thread = std::thread ([this] { run(); });
}

OwnWindowWatch::~OwnWindowWatch()
{
    if (thread.joinable())
    {
        {
            const std::lock_guard<std::mutex> held (lock);
            stopping = true;
        }
        (void) ::write (wakeWrite, "x", 1);
        thread.join();
    }

    if (display != nullptr)
        XCloseDisplay (display);

    for (auto fd : { wakeRead, wakeWrite })
        if (fd >= 0)
            ::close (fd);
}

std::vector<std::string> OwnWindowWatch::takeMappedWindows()
{
    if (display == nullptr)
        return {};

    std::unique_lock<std::mutex> held (lock);
    const auto ticket = ++asked;
    (void) ::write (wakeWrite, "x", 1);

    // A watch that falls behind on a loaded machine fails no test: what it
    // has not read by then is told at the next call.
    answered.wait_for (held, std::chrono::seconds (2), [&] { return served >= ticket; });

    std::vector<std::string> taken;
    taken.swap (names);
    return taken;
}

void OwnWindowWatch::run()
{
    for (;;)
    {
        pollfd fds[] = { { ConnectionNumber (display), POLLIN, 0 }, { wakeRead, POLLIN, 0 } };
        ::poll (fds, 2, -1);

        char drained[64];
        while (::read (wakeRead, drained, sizeof (drained)) > 0) {}

        std::uint64_t ticket = 0;
        {
            const std::lock_guard<std::mutex> held (lock);
            if (stopping)
                return;
            ticket = asked;
        }

        // The round trip brings every notice of what the server did before it.
        if (ticket > served)
            XSync (display, False);

        readEvents();

        if (ticket > served)
        {
            nameMappedWindows();
            const std::lock_guard<std::mutex> held (lock);
            served = ticket;
            answered.notify_all();
        }
    }
}

void OwnWindowWatch::readEvents()
{
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);

        if (event.type == MapNotify && isOurs (event.xmap.window))
            mapped.emplace_back (event.xmap.window, titleOf (event.xmap.window));
    }
}

// A window without a title when mapped may have one by now.
void OwnWindowWatch::nameMappedWindows()
{
    std::vector<std::string> found;

    for (auto& [window, title] : mapped)
    {
        if (title.empty())
            title = titleOf (window);

        found.push_back (title.empty() ? "a window without a title" : title);
    }

    mapped.clear();
    const std::lock_guard<std::mutex> held (lock);
    names.insert (names.end(), found.begin(), found.end());
}

std::string OwnWindowWatch::titleOf (::Window window)
{
    // The framework's titles are UTF-8 text properties.
    XTextProperty property {};
    if (XGetWMName (display, window, &property) == 0 || property.value == nullptr)
        return {};

    std::string title (reinterpret_cast<const char*> (property.value), property.nitems);
    XFree (property.value);
    return title;
}

bool OwnWindowWatch::isOurs (::Window window)
{
    // The framework names the process that made each of its windows. A
    // window gone before this is read has no such property, and is not told.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;

    const auto atom = XInternAtom (display, "_NET_WM_PID", False);
    if (XGetWindowProperty (display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success
        || data == nullptr)
        return false;

    const auto pid = count == 1 && format == 32 ? (pid_t) *reinterpret_cast<unsigned long*> (data) : 0;
    XFree (data);

    for (auto p = pid; p > 1; p = parentOf (p))
        if (p == ::getpid())
            return true;

    return false;
}
