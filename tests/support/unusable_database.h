#pragma once

#include <QByteArray>
#include <QString>

// Database files the program cannot use, made where the program looks for its own, for the
// tests of what each screen and the start-up say about them.
namespace testsupport {

enum class UnusableDatabase {
    Newer,      // written by a newer version of the program (rollback journal)
    Damaged,    // this version's, its pages broken behind an intact header (rollback journal)
    DamagedWal, // the same, already in WAL mode
    Folder,     // a folder where the file should be
    ReadOnly,   // this version's, a file this process may only read
};

// Makes `kind` at `path` (its folder made), with `notes` pending notes in it where it holds
// any. False when this system cannot make it (a read-only file for root on a file system
// without an immutable flag). undoUnusableDatabase() makes a read-only file writable again.
bool makeUnusableDatabase(UnusableDatabase kind, const QString& path, int notes = 50);
void undoUnusableDatabase(UnusableDatabase kind, const QString& path);

// What a test compares before and after the program met the file: its bytes (for a folder,
// its entries) and which of its -wal, -shm and -journal lie beside it.
QByteArray stateOf(const QString& path);

} // namespace testsupport
