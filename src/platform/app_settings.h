#pragma once

#include <QString>

// The application's settings, read from the INI file "settings.ini" in the application's
// config folder (organisation "Velmor", application "ZINTRA BRENCA"):
//   baseUrl            the backend's address; trailing "/" dropped. Must be an absolute https
//                      address (http only for a loopback host such as 127.0.0.1): tokens and
//                      passwords go to it.
//   supervisorKey      no built-in value: unset, local notes cannot be unlocked.
//   offlineHashSuffix  exactly 13 characters.
// A value with a comma must be written in double quotes (QSettings reads a bare one as a list).
// A missing or malformed file, or a value that breaks the rules above, gives the defaults for
// what could not be used and one console line (naming the keys, never their values).
struct AppSettings {
    QString baseUrl;           // backend address without trailing "/"
    QString supervisorKey;     // empty: local notes cannot be unlocked
    QString offlineHashSuffix; // mixed into the offline password hash

    static QString defaultBaseUrl();
    static QString defaultOfflineHashSuffix(); // 13 characters, fixed

    static AppSettings load(const QString& filePath = {});
    static QString defaultFilePath();

    // The names QCoreApplication should carry, and the folder holding settings.ini and
    // preferences.ini: <user config folder>/Velmor/ZINTRA BRENCA.
    static QString organisationName();
    static QString applicationName();
    static QString configFolder();

    // The settings in force for the run (loaded at start-up; tests set their own).
    static const AppSettings& current();
    static void setCurrent(const AppSettings& settings);
};
