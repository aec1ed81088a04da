#pragma once

// The process's local time zone, fixed once at start-up.
//
// With TZ unset, glibc's tzset() goes back to /etc/localtime (a stat of the file, and a read
// when it looks changed) every time it is called, and Qt calls it before every conversion to
// or from local time: reading a listing of 100,000 stored dates then spends most of its time
// in the file system. Naming the same file in TZ makes every later call a string comparison.
// The zone is the system's all the same, and Qt still reports the system zone's name; a change
// of the system zone while the application runs is seen at the next start.
namespace LocalTimeZone {
// Sets TZ to ":/etc/localtime" when TZ is unset and that file exists (glibc only; elsewhere
// it does nothing). Call it first in main(), before any thread starts: changing the
// environment is not safe while another thread may read it. Gives true when it set TZ.
bool pinSystemZone();
} // namespace LocalTimeZone
