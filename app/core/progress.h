#pragma once
// Progress of a conversion on one scale, 0 to 100, that never runs backwards.
//
// Every stage reports 0..100 of its own; its caller gives it a share of its
// own scale (progress_share), so a stage knows nothing of where it sits in the
// whole run. The top of a run wraps its sink once in monotonic_progress, so a
// stage whose own figures fall back (a retry, a second pass) holds the bar
// where it was instead of moving it back.

#include <functional>
#include <string>

namespace corvane {

// Progress callback: whole percentage 0..100 and a message (may be empty).
// An empty std::function means "no callback".
using ProgressCb = std::function<void(int, const std::string&)>;

// A callback whose 0..100 lands on [lo, hi] of `parent` (0 <= lo <= hi <= 100):
// p becomes lo + (hi - lo) * p / 100, rounded down; p is clamped to 0..100
// first. Empty when `parent` is empty.
ProgressCb progress_share(const ProgressCb& parent, double lo, double hi);

// `cb` with `message` in place of an empty message. Empty when `cb` is empty.
ProgressCb with_default_message(const ProgressCb& cb, const std::string& message);

// `sink` behind a gate that never lets the percentage fall: a report below
// the highest one passed on so far is passed on at that highest one, with its
// own message. Empty when `sink` is empty.
ProgressCb monotonic_progress(const ProgressCb& sink);

}  // namespace corvane
