/*
 * Walks a ZIP archive through one QuaZip handle: open() comes first, first() and next() move a
 * cursor, and current() and openCurrent() act on the entry under it. An entry reads through that
 * same handle, so the reader must outlive it.
 */
#include "modules/unzip/unzip.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

namespace {

class QuaZipReader final : public ZipReader {
public:
    explicit QuaZipReader(const QString& path) : m_zip(path) {}
    ~QuaZipReader() override { m_zip.close(); }

    bool open() override { return m_zip.open(QuaZip::mdUnzip); }
    int error() const override { return m_zip.getZipError(); }
    bool first() override { return m_zip.goToFirstFile(); }
    bool next() override { return m_zip.goToNextFile(); }
    bool current(QString* name, bool* symbolicLink) override {
        QuaZipFileInfo64 info;
        if (!m_zip.getCurrentFileInfo(&info))
            return false;
        *name = info.name;
        *symbolicLink = info.isSymbolicLink();
        return true;
    }
    QIODevice* openCurrent() override {
        auto* entry = new QuaZipFile(&m_zip);
        // On failure the entry is freed here, so the caller owns something only when the result is
        // not null.
        if (!entry->open(QIODevice::ReadOnly)) {
            delete entry;
            return nullptr;
        }
        return entry;
    }
    int closeEntry(QIODevice* device) override {
        // The cast is unchecked: pass only a device that openCurrent() returned. It is closed
        // here, not deleted.
        auto* entry = static_cast<QuaZipFile*>(device);
        entry->close();
        return entry->getZipError();
    }

private:
    QuaZip m_zip;
};

} // namespace

ZINTRA_MODULE_LAYOUT(ZINTRA_THIS_MODULE_LAYOUT)

extern "C" Q_DECL_EXPORT ZipReader* zintra_make_zip_reader(const QString& path) {
    return new QuaZipReader(path);
}
