#include "platform/fontconfig_preload.h"

#include <fontconfig/fontconfig.h>

namespace {
FontconfigPreload* g_preload = nullptr;
} // namespace

FontconfigPreload::FontconfigPreload() : m_thread([] { FcInit(); }) {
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
