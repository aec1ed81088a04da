#pragma once

#include <QString>
#include <memory>

class QLockFile;

// Keeps a second copy of the application from running on the same data: two copies would
// both upload every pending row. The lock is a file in the application's data folder, held
// for as long as this object lives; one left behind by a copy that was killed is taken over
// (the process it names is gone).
class InstanceLock {
public:
    static QString fileName() { return QStringLiteral("zintra_brenca.lock"); }

    explicit InstanceLock(QString folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process now holds the lock (also when it held it already); false when
    // another running copy holds it or the folder cannot be written.
    bool acquire();
    bool isHeld() const;
    void release();

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
};
