#include "platform/fontconfig_preload.h"

#include <fontconfig/fontconfig.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
FontconfigPreload* g_preload = nullptr;

void readFontconfig() {
    // Behind the UI thread where the processor is short: the first window paints no text, so
    // until the first page is built this reading may wait, and when the UI thread waits for
    // it (wait()) it has the processor to itself. Linux gives a thread a priority of its own.
#ifdef SYS_gettid
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
#endif
    FcInit();
}
} // namespace

FontconfigPreload::FontconfigPreload() : m_thread(readFontconfig) {
    g_preload = this;
}

FontconfigPreload::~FontconfigPreload() {
    wait();
    g_preload = nullptr;
}

void FontconfigPreload::wait() {
    if (g_preload && g_preload->m_thread.joinable())
        g_preload->m_thread.join();
}
