#include "core/convert/shape_check.h"

#include "core/kernel_guard.h"

#include <BRepCheck.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_Result.hxx>
#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Shell.hxx>
#include <BRepCheck_Solid.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>

#include <sstream>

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

class PartwiseCheck {
public:
    explicit PartwiseCheck(bool faces) : faces_(faces) {}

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
        return BRepCheck_Analyzer(f).IsValid() == Standard_True;
    }

    // A shell's own checks, its faces, and in a solid its closure and
    // orientation there. The same shell in a second solid is judged there too.
    bool shell(const TopoDS_Shape& s, const TopoDS_Shape* solid) {
        const bool fresh = checked_.Add(s);
        if (fresh || solid != nullptr) {
            const Handle(BRepCheck_Shell) check = new BRepCheck_Shell(TopoDS::Shell(s));
            if (!first_ok(check->Status())) return false;
            if (solid != nullptr) {
                check->InContext(*solid);
                if (check->IsStatusOnShape(*solid) && !all_ok(check->StatusOnShape(*solid))) return false;
            }
        }
        if (!fresh) return true;
        for (TopoDS_Iterator it(s); it.More(); it.Next())
            if (!shape(it.Value())) return false;
        return true;
    }

    bool faces_;                   // faces are judged too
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
