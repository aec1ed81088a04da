#pragma once

#include <QString>

// The application's settings, read from the INI file "settings.ini" in the application's
// config folder (organisation "Velmor", application "ZINTRA BRENCA"). A missing or
// malformed file gives the defaults and one console line.
struct AppSettings {
    QString baseUrl;           // backend address without trailing "/"
    QString supervisorKey;     // empty: local notes cannot be unlocked
    QString offlineHashSuffix; // mixed into the offline password hash

    static QString defaultBaseUrl();
    static QString defaultOfflineHashSuffix(); // 13 characters, fixed

    static AppSettings load(const QString& filePath = {});
    static QString defaultFilePath();

    // The settings in force for the run (loaded at start-up; tests set their own).
    static const AppSettings& current();
    static void setCurrent(const AppSettings& settings);
};
