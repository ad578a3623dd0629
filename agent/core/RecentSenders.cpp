/*
 * Keeps a fixed table of recent senders keyed by source port: Note refreshes a matching slot or
 * takes a free or least recently seen one, and Find answers only while the entry is within
 * kFreshFor.
 */
#include "agent/core/RecentSenders.h"

namespace ovix::agent {

void CRecentSenders::Note(const sockaddr_in& from, Clock::time_point now) {
    CLockGuard guard(lock_);
    Entry* oldest = &entries_[0];
    for (Entry& entry : entries_) {
        if (entry.used && entry.address.sin_port == from.sin_port) {
            entry.address = from;
            entry.seen = now;
            return;
        }
        // Once an unused slot is the target it is kept; the scan goes on only to look for a
        // matching port.
        if (!oldest->used) {
            continue;
        }
        if (!entry.used || entry.seen < oldest->seen) {
            oldest = &entry;
        }
    }
    *oldest = Entry{from, now, true};
}

bool CRecentSenders::Find(std::uint16_t portNetworkOrder, Clock::time_point now,
                          sockaddr_in* address) {
    CLockGuard guard(lock_);
    for (const Entry& entry : entries_) {
        if (entry.used && entry.address.sin_port == portNetworkOrder) {
            // A stale match ends the search, since Note never gives one port two entries.
            if (now - entry.seen > kFreshFor) {
                return false;
            }
            *address = entry.address;
            return true;
        }
    }
    return false;
}

void CRecentSenders::Clear() {
    CLockGuard guard(lock_);
    entries_.fill(Entry{});
}

}  // namespace ovix::agent
