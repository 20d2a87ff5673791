/*
 * Anchors the wall clock to engine time on the first call, then derives each answer from that
 * pair.
 */
#include "NavigationClock.h"

#include "platform/core/Engine.h"
#include "platform/core/Time.h"

namespace KavroNavigation::Detail {

namespace {
struct Anchor {
    bool set = false;
    KavroUtils::DateTime utc;
    double realtime = 0;
};

Anchor& GetAnchor() { return Platform::Service<Anchor>(); }
} // namespace

KavroUtils::DateTime UtcNow() {
    Anchor& a = GetAnchor();
    const double realtime = Platform::Time::RealtimeSinceStartup();
    if (!a.set) {
        a.set = true;
        a.utc = KavroUtils::DateTime::UtcNow();
        a.realtime = realtime;
    }
    // First asked at realtime 5, a call at 7.5 answers the stored UTC plus 2.5 seconds.
    return a.utc.AddSeconds(realtime - a.realtime);
}

} // namespace KavroNavigation::Detail
