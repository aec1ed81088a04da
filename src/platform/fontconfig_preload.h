#pragma once

#include <thread>

// Reads fontconfig's configuration (some hundred rule files) and its font caches on a thread of
// its own while the application starts, instead of on the UI thread at the first text or icon
// drawn, where it held up the first page. The UI thread never waits for it: fontconfig makes
// one default configuration for the process whichever thread asks first (a UI thread that asks
// while this one still reads does the work itself, and one of the two results is kept).
// Make it first in main(), after the time zone is pinned; it joins the thread when it goes.
class FontconfigPreload {
public:
    FontconfigPreload();
    ~FontconfigPreload();
    // Waits for the reading started by main()'s preload, if it is still under way: called
    // before the first text or icon, so the UI thread does not read the same files a second
    // time beside it. Returns at once when there is none. UI thread only.
    static void wait();
    FontconfigPreload(const FontconfigPreload&) = delete;
    FontconfigPreload& operator=(const FontconfigPreload&) = delete;

private:
    std::thread m_thread;
};
