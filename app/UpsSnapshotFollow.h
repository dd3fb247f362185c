#pragma once

class MainController;
class UpsSnapshotFeed;

// Keeps `feed` up to date with the run: each decoded reply after the controller's handlers (the
// power state written, a loss heard by the countdown), a lost link, a new line, the countdown's
// seconds at each poll and the shutdown's end.
void followRun(UpsSnapshotFeed &feed, MainController &controller);
