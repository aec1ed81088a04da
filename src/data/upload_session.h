#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The access token of one run of uploads: a synchronisation run, the notes workspace's upload
// of pending notes, an upload of pending doses, or the uploads that follow a burst of saves
// (ofBurst()). Reading
// the secure store is a keyring job over D-Bus, so a run reads it once, at its first upload,
// and again only after a 401 or a renewal; the token lives in this object alone, which lives
// in the run's own frame, so it never outlives the run.
//
// A sign-out (AuthService::logout) ends every session begun before it, whatever it is doing:
// from then on it gives no token, renews nothing and stores nothing, and its uploads send
// nothing more (ApiService asks signedOut() before every request it sends under a session; a
// run also stops before its next row). Whoever obtains the token for an upload does so here.
//
// Used on the UI thread only.
class UploadSession {
public:
    UploadSession();
    UploadSession(const UploadSession&) = delete;
    UploadSession& operator=(const UploadSession&) = delete;

    // Starts reading the token now (the keyring answers on a thread of its own), so that the
    // first token() finds it read: a save starts it beside the insert of its row, and the
    // keyring is not on its path. Nothing when the token was read or is being read.
    void startReading();

    // The token for the next upload: read from the store at the first call (or taken from the
    // read startReading() began), then the same.
    // None when none is stored (an empty text counts as none), and after a sign-out. At the
    // first read a token of an offline sign-in, with the network up, is renewed first (the
    // session's one renewal, AuthService::renewTokenIfExpired): the backend takes cards and
    // doses only under a token of its own. Store errors reach the caller.
    QCoro::Task<std::optional<QString>> token();
    // What token() gave is an offline sign-in's token that could not be renewed: cards and
    // doses cannot go up under this session. False before the first token().
    bool offlineOnly() const { return m_offlineOnly; }

    // After a 401 to an upload sent with `sent`: the token to send it once more, or none. The
    // store is read again first (another path may have renewed the session meanwhile); when it
    // still holds `sent`, the session is renewed (AuthService::renewTokenIfExpired), at most
    // once per run: after a failed renewal, or a second 401 to a renewed token, the run's
    // uploads keep failing without asking again. None after a sign-out. Never throws.
    QCoro::Task<std::optional<QString>> afterUnauthorized(QString sent);

    // The user signed out (AuthService::logout) since this session began.
    bool signedOut() const;
    // The text of an upload not sent because the session ended.
    static QString signedOutText();

    // The session of a burst of uploads: saves (and registrations) made one right after the
    // other share one, so the keyring is read once for them. It is the session the last one
    // used while no more than kBurstMs have passed since (Clock::monotonicMs), no one signed
    // out and nothing was written to the secure store meanwhile; otherwise a new one, whose
    // token read starts at once (startReading()). The burst's token is let go of kBurstMs after
    // its last use.
    static std::shared_ptr<UploadSession> ofBurst();
    static constexpr qint64 kBurstMs = 1000;

    // Called by AuthService::logout, before the token is removed.
    static void noteSignOut();
    // The number of sign-outs so far. A renewal takes it before it asks and stores the new
    // token only while it is unchanged: a sign-out meanwhile ended the session it renewed.
    static quint64 signOuts();

private:
    QCoro::Task<std::optional<QString>> storedToken();

    bool m_read = false;
    std::optional<QCoro::Task<std::optional<QString>>> m_reading; // started, not yet taken
    std::optional<QString> m_token;
    bool m_renewalTried = false;
    bool m_offlineOnly = false;
    quint64 m_signOutsAtStart;
};
