#pragma once
// The contract every feature replacer follows.
//
// A replacer takes the current shape, its own further arguments and an
// optional progress callback, and returns a ReplacerResult. It never alters
// the shape handed to it: with a count of 0 the returned shape is the given
// one; otherwise it is a new shape whose untouched faces are the same face
// objects as before.

#include "core/progress.h"

#include <TopoDS_Shape.hxx>

#include <functional>
#include <string>
#include <vector>

namespace corvane {

// A replacer reports its progress 0..100 of its own on a ProgressCb
// (core/progress.h); its caller gives it a share of the run.

struct ReplacerResult {
    int count = 0;                   // features rebuilt
    TopoDS_Shape shape;              // the resulting shape (the input when count == 0)
    std::vector<std::string> notes;  // Chinese note lines, possibly none
    // `shape` already passed the full validity check (BRepCheck_Analyzer) in
    // the replacer, so the stage need not run it again on the same shape.
    bool checked_valid = false;
};

}  // namespace corvane
