#pragma once

// Reading ZIP archives (QuaZip), in a module opened the first time an archive is unpacked.
// Qt types in and out, nothing of the application. A reader is used by one thread at a time.

#include "modules/module_layout.h"

#include <QString>

class QIODevice;

class ZipReader {
public:
    virtual ~ZipReader() = default;
    virtual bool open() = 0;
    // The archive's last error code (0: none).
    virtual int error() const = 0;
    // To the first, then the next entry; false when there is none (or on an error).
    virtual bool first() = 0;
    virtual bool next() = 0;
    // The current entry's name and whether it is a symbolic link; false when unreadable.
    virtual bool current(QString* name, bool* symbolicLink) = 0;
    // The current entry's data, opened for reading (the caller deletes it, after the reader
    // has moved on at the latest); nullptr when it cannot be opened.
    virtual QIODevice* openCurrent() = 0;
    // Closes an entry that openCurrent() gave, which checks its data; its error code (0: none).
    virtual int closeEntry(QIODevice* entry) = 0;
};

// The module's entry point: a reader of the archive at `path`, not yet open.
using MakeZipReader = ZipReader* (*)(const QString& path);
inline constexpr const char* kUnzipModule = "zintra_unzip";
inline constexpr const char* kMakeZipReader = "zintra_make_zip_reader";
// The layout of this entry table, derived by the build from this header: any change to it
// gives another layout (src/CMakeLists.txt).
extern const char kUnzipLayout[];
