#pragma once

#include "data/auth_user.h"

#include <QString>
#include <optional>

// What a sign-in gives its caller. Success: the user, the token and the mode ("online" or
// "offline"; offline also carries the warning). Failure: the Spanish error message.
struct LoginResult {
    bool success = false;
    std::optional<AuthUser> user;
    QString token;
    QString mode;
    QString warning;
    QString error;
};
