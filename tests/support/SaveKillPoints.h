#pragma once
// The points where a save of a database together with its offline journal can be cut short, in
// the order a save reaches them, and what a reader finds after a kill at each. A journal in a side
// file (db.offline beside db.frld) is written through its own temporary file and moved into place
// before the database; one inside a zip container travels with the database's temporary file.
#include "platform/flFileUtils.h"

#include <csignal>
#include <vector>

namespace fltest {

enum TSaveKillPoint {
    kpDatabaseTempWritten,  // the database's temporary file is complete
    kpJournalTempWritten,   // the side journal's temporary file is flushed, not yet renamed
    kpJournalRenamed,       // the side journal is in place
    kpDatabaseBeforeRename, // the database's temporary file is flushed, not yet renamed
    kpDatabaseAfterRename,  // the database is in place
};

inline const char* SaveKillPointName(TSaveKillPoint point)
{
    static const char* const names[] = {"database temp written", "journal temp written", "journal renamed",
                                        "database before rename", "database after rename"};
    return names[point];
}

// The points a save passes: the journal's own two only with a side journal.
inline std::vector<TSaveKillPoint> SaveKillPoints(bool sideJournal)
{
    if (sideJournal)
        return {kpDatabaseTempWritten, kpJournalTempWritten, kpJournalRenamed, kpDatabaseBeforeRename,
                kpDatabaseAfterRename};
    return {kpDatabaseTempWritten, kpDatabaseBeforeRename, kpDatabaseAfterRename};
}

// After a kill at the point: whether the journal and the database are the new ones.
struct TSaveKillOutcome {
    bool NewJournal;
    bool NewDatabase;
};
inline TSaveKillOutcome SaveKillOutcome(TSaveKillPoint point, bool sideJournal)
{
    const bool newDatabase = point >= kpDatabaseAfterRename;
    return {sideJournal ? point >= kpJournalRenamed : newDatabase, newDatabase};
}

namespace detail {
inline int& KillAtReplace()
{
    static int at = -1;
    return at;
}
inline int& ReplaceCalls()
{
    static int calls = 0;
    return calls;
}
inline bool& KillAtDatabaseTemp()
{
    static bool at = false;
    return at;
}
} // namespace detail

// Arms the process to kill itself with SIGKILL when the save reaches the point. The durable
// renames announce themselves through the replace hook (journal first, then the database); the
// saver reports its complete temporary database through SaveReachedDatabaseTemp.
inline void ArmSaveKill(TSaveKillPoint point, bool sideJournal)
{
    detail::KillAtDatabaseTemp() = point == kpDatabaseTempWritten;
    detail::ReplaceCalls() = 0;
    // Each durable rename calls the hook twice: before (stage 0) and after (stage 1).
    const int journalCalls = sideJournal ? 2 : 0;
    switch (point) {
    case kpJournalTempWritten: detail::KillAtReplace() = 1; break;
    case kpJournalRenamed: detail::KillAtReplace() = 2; break;
    case kpDatabaseBeforeRename: detail::KillAtReplace() = journalCalls + 1; break;
    case kpDatabaseAfterRename: detail::KillAtReplace() = journalCalls + 2; break;
    default: detail::KillAtReplace() = -1; break;
    }
    fl::SetReplaceHook([](int) {
        if (++detail::ReplaceCalls() == detail::KillAtReplace()) ::raise(SIGKILL);
    });
}

inline void SaveReachedDatabaseTemp()
{
    if (detail::KillAtDatabaseTemp()) ::raise(SIGKILL);
}

} // namespace fltest
