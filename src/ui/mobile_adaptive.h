#pragma once

// Whether the program runs on a mobile operating system. This is the desktop build.
class MobileAdaptive {
public:
    static constexpr bool isMobilePlatform() { return false; }
};
