#pragma once

#include <QString>
#include <optional>

// One step of an upload diagnosis run: running when created, then succeeded or failed with
// an optional message.
class DiagnosticStep {
public:
    explicit DiagnosticStep(QString title) : title(std::move(title)) {}

    void complete(bool succeeded, std::optional<QString> text) {
        isRunning = false;
        success = succeeded;
        message = std::move(text);
    }

    QString title;
    bool isRunning = true;
    bool success = false;
    std::optional<QString> message;
};
