#include "platform/parse_thread.h"

#include <QThreadPool>

namespace {
struct OneThreadPool : QThreadPool {
    OneThreadPool() {
        setMaxThreadCount(1);
        setExpiryTimeout(-1);
    }
};
// Destroyed after main returns: waits for a parse still running, then ends the thread.
Q_GLOBAL_STATIC(OneThreadPool, sharedPool)
} // namespace

QThreadPool* ParseThread::pool() {
    return sharedPool();
}
