#include "core/convert/shape_check.h"

#include "core/kernel_guard.h"
#include "core/side_task.h"
#include "core/usable_cores.h"

#include <BRepCheck.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_Result.hxx>
#include <BRepCheck_Edge.hxx>
#include <BRepCheck_Face.hxx>
#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Shell.hxx>
#include <BRepCheck_Solid.hxx>
#include <BRepCheck_Vertex.hxx>
#include <BRepCheck_Wire.hxx>
#include <NCollection_DataMap.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include <algorithm>
#include <atomic>
#include <list>
#include <sstream>
#include <vector>

namespace corvane {
namespace {

// The analyzer reads only the first status of a shape's own list.
bool first_ok(const BRepCheck_ListOfStatus& list) { return list.IsEmpty() || list.First() == BRepCheck_NoError; }

bool all_ok(const BRepCheck_ListOfStatus& list) {
    for (BRepCheck_ListOfStatus::Iterator it(list); it.More(); it.Next())
        if (it.Value() != BRepCheck_NoError) return false;
    return true;
}

// Loose wires, edges or vertices anywhere in the shape.
bool holds_loose_parts(const TopoDS_Shape& s) {
    switch (s.ShapeType()) {
        case TopAbs_COMPOUND:
        case TopAbs_COMPSOLID:
        case TopAbs_SOLID:
        case TopAbs_SHELL:
            for (TopoDS_Iterator it(s); it.More(); it.Next())
                if (holds_loose_parts(it.Value())) return true;
            return false;
        case TopAbs_FACE:
            return false;
        default:
            return true;
    }
}

// The checks of an edge that do not depend on the face looking at it (its own
// checks, its polygons on triangulations, its vertices on it), done once for
// all its faces instead of once per face; its result object is kept from its
// first face to its last, so that its curve is prepared once too, and
// dropped then.
class SharedEdges {
public:
    // Counts the faces that will ask for each edge; each face once.
    void count(const TopoDS_Face* first, const TopoDS_Face* last) {
        for (; first != last; ++first)
            for (TopExp_Explorer e(*first, TopAbs_EDGE); e.More(); e.Next()) {
                if (Entry* known = map_.ChangeSeek(e.Current()))
                    ++known->uses;
                else
                    map_.Bind(e.Current(), Entry{{}, false, 1});
            }
    }

    // The result of `edge`, its face-independent checks done; null when
    // they fail.
    Handle(BRepCheck_Edge) result(const TopoDS_Edge& edge) {
        Entry* entry = map_.ChangeSeek(edge);
        if (entry == nullptr) entry = map_.Bound(edge, Entry{{}, false, 1});
        if (entry->result.IsNull()) {
            entry->result = new BRepCheck_Edge(edge);
            entry->valid = own_checks(entry->result, edge);
        }
        return entry->valid ? entry->result : Handle(BRepCheck_Edge)();
    }

    // `face` is judged: one use less of each of its edges.
    void release(const TopoDS_Shape& face) {
        for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
            Entry* entry = map_.ChangeSeek(e.Current());
            if (entry != nullptr && --entry->uses <= 0) map_.UnBind(e.Current());
        }
    }

private:
    struct Entry {
        Handle(BRepCheck_Edge) result;
        bool valid;
        int uses;  // faces still to judge that hold the edge
    };

    // What the analyzer does with an edge alone, and its verdict on it: its
    // own first status, and every status of its vertices on it.
    static bool own_checks(const Handle(BRepCheck_Edge)& result, const TopoDS_Edge& edge) {
        const BRepCheck_Status polygons = result->CheckPolygonOnTriangulation(edge);
        if (polygons != BRepCheck_NoError) result->SetStatus(polygons);
        if (!first_ok(result->Status())) return false;
        for (TopExp_Explorer v(edge, TopAbs_VERTEX); v.More(); v.Next()) {
            const Handle(BRepCheck_Vertex) vertex = new BRepCheck_Vertex(TopoDS::Vertex(v.Current()));
            vertex->InContext(edge);
            if (!first_ok(vertex->Status()) || !all_ok(vertex->StatusOnShape(edge))) return false;
        }
        return true;
    }

    NCollection_DataMap<TopoDS_Shape, Entry, TopTools_ShapeMapHasher> map_;
};

// Judges faces one by one: the analyzer's verdict on each face alone, the
// edges' face-independent checks shared between the faces given together.
class FaceJudge {
public:
    // The faces [first, last) are judged by this judge next.
    void expect(const TopoDS_Face* first, const TopoDS_Face* last) { edges_.count(first, last); }

    bool judge(const TopoDS_Face& face) {
        const bool valid = face_valid(face);
        edges_.release(face);
        return valid;
    }

private:
    // The analyzer's verdict on the face alone, its steps taken in its order
    // (the face, wires, edges and vertices on their own; the vertices, edges
    // and wires in the face; the orientation of the wires), its statuses
    // read as its verdict reads them, the edges' own checks shared. A face
    // holding anything but wires of edges goes to the analyzer whole.
    bool face_valid(const TopoDS_Face& face) {
        for (TopoDS_Iterator w(face); w.More(); w.Next()) {
            if (w.Value().ShapeType() != TopAbs_WIRE) return BRepCheck_Analyzer(face).IsValid() == Standard_True;
            for (TopoDS_Iterator e(w.Value()); e.More(); e.Next())
                if (e.Value().ShapeType() != TopAbs_EDGE) return BRepCheck_Analyzer(face).IsValid() == Standard_True;
        }
        const Handle(BRepCheck_Face) result = new BRepCheck_Face(face);
        seen_.Clear(Standard_False);
        for (TopExp_Explorer v(face, TopAbs_VERTEX); v.More(); v.Next()) {
            if (!seen_.Add(v.Current())) continue;
            const Handle(BRepCheck_Vertex) vertex = new BRepCheck_Vertex(TopoDS::Vertex(v.Current()));
            vertex->InContext(face);
            if (!first_ok(vertex->Status()) || !all_ok(vertex->StatusOnShape(face))) return false;
        }
        // An edge or wire failing in the face fails the face: the analyzer's
        // face is then unorientable, and its verdict reads the failure too.
        for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
            const Handle(BRepCheck_Edge) edge = edges_.result(TopoDS::Edge(e.Current()));
            if (edge.IsNull()) return false;
            edge->InContext(face);
            if (!all_ok(edge->StatusOnShape(face))) return false;
        }
        for (TopExp_Explorer w(face, TopAbs_WIRE); w.More(); w.Next()) {
            const Handle(BRepCheck_Wire) wire = new BRepCheck_Wire(TopoDS::Wire(w.Current()));
            wire->InContext(face);
            if (!first_ok(wire->Status()) || !all_ok(wire->StatusOnShape(face))) return false;
        }
        result->OrientationOfWires(Standard_True);
        return first_ok(result->Status());
    }

    SharedEdges edges_;
    TopTools_MapOfShape seen_;  // the vertices of the face being judged
};

// Below this many faces, faces are judged on the calling thread alone:
// starting threads would cost more than it saves.
constexpr std::size_t PARALLEL_FACES = 1024;
// Where every face is judged to the end (no run stops at a failure), a few
// dozen faces already cost more than a thread: the faces a rebuild changes
// are the larger ones, with the most edges.
constexpr std::size_t EACH_PARALLEL_FACES = 64;

unsigned check_threads() {
    return std::min(usable_cores(), 8u);
}

// Calls judge_run(begin, end) for contiguous runs covering [0, n), on up to
// `threads` threads when n is at least `least` (neighbouring faces share
// edges, so most of the edges' shared checks stay within one run), each run
// at least half that long. judge_run must not throw.
template <class F>
void in_runs(std::size_t n, unsigned threads, const F& judge_run, std::size_t least = PARALLEL_FACES) {
    const std::size_t runs = n < least ? 1 : std::min<std::size_t>(threads, n / (least / 2));
    if (runs <= 1) {
        judge_run(std::size_t{0}, n);
        return;
    }
    std::list<SideTask> others;
    for (std::size_t k = 1; k < runs; ++k)
        others.emplace_back([&judge_run, k, n, runs] { judge_run(k * n / runs, (k + 1) * n / runs); });
    judge_run(std::size_t{0}, n / runs);
    for (SideTask& t : others) t.wait();
}

// Whether every one of `faces` is valid; every run stops once any face has
// failed. Each run's failures are caught on its own thread and count as a
// failing face.
bool faces_valid(const std::vector<TopoDS_Face>& faces, unsigned threads) {
    std::atomic<bool> failed{false};
    in_runs(faces.size(), threads, [&](std::size_t begin, std::size_t end) {
        const bool ok = holds_or_false([&] {
            FaceJudge judge;
            judge.expect(faces.data() + begin, faces.data() + end);
            for (std::size_t i = begin; i < end && !failed.load(std::memory_order_relaxed); ++i)
                if (!judge.judge(faces[i])) return false;
            return true;
        });
        if (!ok) failed = true;
    });
    return !failed;
}

class PartwiseCheck {
public:
    explicit PartwiseCheck(bool faces) : faces_(faces), threads_(faces ? check_threads() : 1) {}

    bool shape(const TopoDS_Shape& s) {
        switch (s.ShapeType()) {
            case TopAbs_FACE:
                return face(s);
            case TopAbs_SHELL:
                return shell(s, nullptr);
            case TopAbs_SOLID: {
                if (!checked_.Add(s)) return true;
                {
                    const Handle(BRepCheck_Solid) solid = new BRepCheck_Solid(TopoDS::Solid(s));
                    if (!first_ok(solid->Status())) return false;
                }
                for (TopoDS_Iterator it(s); it.More(); it.Next()) {
                    const TopoDS_Shape& sub = it.Value();
                    if (!(sub.ShapeType() == TopAbs_SHELL ? shell(sub, &s) : shape(sub))) return false;
                }
                return true;
            }
            default:  // compound, compsolid: no check of their own
                for (TopoDS_Iterator it(s); it.More(); it.Next())
                    if (!shape(it.Value())) return false;
                return true;
        }
    }

private:
    bool face(const TopoDS_Shape& f) {
        if (!faces_ || !checked_.Add(f)) return true;
        return faces_valid({TopoDS::Face(f)}, 1);
    }

    // A shell's own checks, its faces, and in a solid its closure and
    // orientation there. The same shell in a second solid is judged there
    // too. A large shell's own checks (its closure and orientation walk all
    // its faces) run on a thread of their own beside its faces'.
    bool shell(const TopoDS_Shape& s, const TopoDS_Shape* solid) {
        const bool fresh = checked_.Add(s);
        std::vector<TopoDS_Face> faces;
        if (fresh)
            for (TopoDS_Iterator it(s); it.More(); it.Next()) {
                if (it.Value().ShapeType() != TopAbs_FACE) {
                    if (!shape(it.Value())) return false;
                } else if (faces_ && checked_.Add(it.Value())) {
                    faces.push_back(TopoDS::Face(it.Value()));
                }
            }
        const auto own = [&] { return (!fresh && solid == nullptr) || shell_valid(TopoDS::Shell(s), solid); };
        if (faces.size() < PARALLEL_FACES || threads_ < 2) return own() && faces_valid(faces, threads_);
        bool own_ok = false;
        SideTask beside([&] { own_ok = holds_or_false(own); });
        const bool faces_ok = faces_valid(faces, threads_);
        beside.wait();
        return own_ok && faces_ok;
    }

    // The shell's own checks, and with `solid` its closure and orientation
    // in it.
    static bool shell_valid(const TopoDS_Shell& s, const TopoDS_Shape* solid) {
        const Handle(BRepCheck_Shell) check = new BRepCheck_Shell(s);
        if (!first_ok(check->Status())) return false;
        if (solid == nullptr) return true;
        check->InContext(*solid);
        return !check->IsStatusOnShape(*solid) || all_ok(check->StatusOnShape(*solid));
    }

    bool faces_;                   // faces are judged too
    unsigned threads_;             // threads a shell's faces may be judged on
    TopTools_MapOfShape checked_;  // faces, shells and solids already judged
};

}  // namespace

bool shape_is_valid(const TopoDS_Shape& shape) {
    return holds_or_false([&] {
        if (shape.IsNull()) return false;
        if (holds_loose_parts(shape)) return BRepCheck_Analyzer(shape).IsValid() == Standard_True;
        return PartwiseCheck(true).shape(shape);
    });
}

bool shells_and_solids_valid(const TopoDS_Shape& shape) {
    return holds_or_false([&] {
        if (shape.IsNull()) return false;
        if (holds_loose_parts(shape)) return BRepCheck_Analyzer(shape).IsValid() == Standard_True;
        return PartwiseCheck(false).shape(shape);
    });
}

std::vector<char> faces_valid_each(const std::vector<TopoDS_Face>& faces) {
    std::vector<char> valid(faces.size(), 0);
    in_runs(
        faces.size(), check_threads(),
        [&](std::size_t begin, std::size_t end) {
            FaceJudge judge;
            if (guarded([&] { judge.expect(faces.data() + begin, faces.data() + end); })) return;
            for (std::size_t i = begin; i < end; ++i) valid[i] = holds_or_false([&] { return judge.judge(faces[i]); });
        },
        EACH_PARALLEL_FACES);
    return valid;
}

std::string face_fault(const BRepCheck_Analyzer& analyzer, const TopoDS_Face& face) {
    const auto first_of = [](const BRepCheck_ListOfStatus& list) -> std::string {
        for (const BRepCheck_Status st : list)
            if (st != BRepCheck_NoError) {
                std::ostringstream os;
                BRepCheck::Print(st, os);
                std::string s = os.str();
                while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
                return s;
            }
        return {};
    };
    if (const Handle(BRepCheck_Result)& r = analyzer.Result(face); !r.IsNull())
        if (std::string s = first_of(r->Status()); !s.empty()) return s;
    for (const TopAbs_ShapeEnum kind : {TopAbs_WIRE, TopAbs_EDGE, TopAbs_VERTEX})
        for (TopExp_Explorer ex(face, kind); ex.More(); ex.Next()) {
            const Handle(BRepCheck_Result)& r = analyzer.Result(ex.Current());
            if (r.IsNull()) continue;
            if (r->IsStatusOnShape(face))
                if (std::string s = first_of(r->StatusOnShape(face)); !s.empty()) return s;
            if (std::string s = first_of(r->Status()); !s.empty()) return s;
        }
    return "unknown";
}

}  // namespace corvane
