#include "app/UpsSnapshotFollow.h"

#include "app/MainController.h"
#include "netserver/UpsSnapshotFeed.h"

void followRun(UpsSnapshotFeed &feed, MainController &controller)
{
    UpsLink &link = controller.upsLink();
    const Countdown &countdown = controller.countdown();
    ShutdownSequence &shutdown = controller.shutdownSequence();
    QObject::connect(&link, &UpsLink::replyDecoded, &feed,
                     [&feed, &countdown](const UpsReading &r) {
                         feed.readingDecoded(r, countdown.secondsLeft());
                     });
    QObject::connect(&link, &UpsLink::linkLost, &feed,
                     [&feed, &countdown] { feed.linkLost(countdown.secondsLeft()); });
    // A window reloaded on a new port: what the old line said is stale from now on, even when
    // the new one does not open and nothing is polled.
    QObject::connect(&link.linkState(), &LinkState::sourceChanged, &feed,
                     [&feed, &countdown] { feed.lineOpened(countdown.secondsLeft()); });
    QObject::connect(&link, &UpsLink::polled, &feed,
                     [&feed, &countdown] { feed.countdownChanged(countdown.secondsLeft()); });
    QObject::connect(&shutdown, &ShutdownSequence::finished, &feed,
                     [&feed, &countdown](bool poweredOff) {
                         feed.shutdownFinished(poweredOff, countdown.secondsLeft());
                     });
    QObject::connect(&shutdown, &ShutdownSequence::watchingResumed, &feed,
                     [&feed, &countdown] { feed.watchingResumed(countdown.secondsLeft()); });
}
