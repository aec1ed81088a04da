#include "platform/instance_lock.h"

#include <QDir>
#include <QLockFile>

InstanceLock::InstanceLock(QString folder) : m_folder(std::move(folder)) {}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::acquire() {
    if (isHeld())
        return true;
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder))
        return false;
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(fileName()));
    // Never stale by age: the first copy may run for weeks. A file whose process is gone is
    // still recognised as stale and taken over.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    m_lock.reset();
    return false;
}

bool InstanceLock::isHeld() const {
    return m_lock && m_lock->isLocked();
}

void InstanceLock::release() {
    m_lock.reset();
}
