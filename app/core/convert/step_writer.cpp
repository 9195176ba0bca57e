#include "core/convert/step_writer.h"

#include "core/convert/step_text.h"
#include "core/kernel_guard.h"

#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Interface_MSG.hxx>
#include <ShapeAnalysis_ShapeTolerance.hxx>
#include <ShapeExtend_WireData.hxx>
#include <ShapeFix_Wire.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Circle.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_ElementarySurface.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Hyperbola.hxx>
#include <Geom_Parabola.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include <algorithm>
#include <limits>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <unordered_map>
#include <typeinfo>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Writes `value` as a STEP real at `at`, which has room for 32 characters;
// returns the end. See append_step_real.
char* put_step_real(char* at, double value) {
    char buf[64];
    // Whole numbers (frequent among directions) need no search for digits.
    if (std::abs(value) < 1e15 && value == std::trunc(value) && !(value == 0.0 && std::signbit(value))) {
        at = std::to_chars(at, at + 32, static_cast<long long>(value)).ptr;
        *at++ = '.';
        return at;
    }
    // The shortest digits come from the scientific form (the general form
    // costs twice as much); they are then laid out fixed or scientific,
    // whichever is shorter, fixed on a tie, as the general form would be.
    const char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
    // That form is "d.ddde+XX" ("de+XX" for one digit), the exponent signed
    // and of two or three digits.
    const char* p = buf;
    if (*p == '-') *at++ = *p++;
    const char* e = end[-4] == 'e' ? end - 4 : end - 5;
    char digits[24];
    digits[0] = *p;
    int n = 1;
    if (p[1] == '.') {
        std::memcpy(digits + 1, p + 2, static_cast<std::size_t>(e - (p + 2)));
        n += static_cast<int>(e - (p + 2));
    }
    int exponent = 0;
    for (const char* d = e + 2; d != end; ++d) exponent = 10 * exponent + (*d - '0');
    if (e[1] == '-') exponent = -exponent;
    const int exp_digits = static_cast<int>(end - e) - 2;  // after "e" and the sign
    const int scientific_len = (n == 1 ? 1 : n + 1) + 2 + exp_digits;
    const int fixed_len = exponent >= 0 ? (n <= exponent + 1 ? exponent + 1 : n + 1) : n + 1 - exponent;
    const auto copy = [&](const char* from, int count) {
        std::memcpy(at, from, static_cast<std::size_t>(count));
        at += count;
    };
    if (fixed_len <= scientific_len) {
        if (exponent >= 0) {
            const int whole = exponent + 1;
            if (n < whole) {
                // A large whole number: its exact digits, as the general form gives them.
                at = std::to_chars(at, at + 32, std::abs(value)).ptr;
                *at++ = '.';
                return at;
            }
            copy(digits, whole);
            *at++ = '.';
            copy(digits + whole, n - whole);
        } else {
            *at++ = '0';
            *at++ = '.';
            std::memset(at, '0', static_cast<std::size_t>(-exponent - 1));
            at += -exponent - 1;
            copy(digits, n);
        }
        return at;
    }
    *at++ = digits[0];
    *at++ = '.';
    copy(digits + 1, n - 1);
    *at++ = 'E';
    copy(e + 1, static_cast<int>(end - (e + 1)));
    return at;
}

}  // namespace

void append_step_real(std::string& out, double value) {
    char buf[40];
    out.append(buf, static_cast<std::size_t>(put_step_real(buf, value) - buf));
}

namespace {

// Something the writer does not know; ends the walk.
struct Refusal {
    std::string why;
};

// `g` as a `T`, or null. The exact type is tried first: a comparison of
// type names is cheaper than dynamic_cast's walk up the class tree, and
// nearly every surface is a plane and every curve a line.
template <class T, class Base>
const T* as(const Base* g) {
    return typeid(*g) == typeid(T) ? static_cast<const T*>(g) : dynamic_cast<const T*>(g);
}

bool wires_share_vertex(const TopoDS_Face& face) {
    std::unordered_map<const void*, int> wire_of;
    int w = 0;
    for (TopoDS_Iterator wi(face, Standard_False); wi.More(); wi.Next(), ++w) {
        if (wi.Value().ShapeType() != TopAbs_WIRE) continue;
        for (TopExp_Explorer v(wi.Value(), TopAbs_VERTEX); v.More(); v.Next()) {
            const auto [it, fresh] = wire_of.emplace(v.Current().TShape().get(), w);
            if (!fresh && it->second != w) return true;
        }
    }
    return false;
}

// The surface written for a face: the basis of a trimmed surface, moved to
// the face's place (into `moved` when the face has a location). Without
// taking a handle of its own where none is needed: the writer spends much of
// its time on reference counts otherwise.
const Geom_Surface* written_surface(const TopoDS_Face& face, Handle(Geom_Surface)& moved) {
    TopLoc_Location loc;
    const Handle(Geom_Surface)& s = BRep_Tool::Surface(face, loc);
    const Geom_Surface* g = s.get();
    if (g != nullptr && !loc.IsIdentity()) {
        moved = Handle(Geom_Surface)::DownCast(s->Transformed(loc.Transformation()));
        g = moved.get();
    }
    if (g != nullptr && typeid(*g) != typeid(Geom_Plane))
        if (auto t = dynamic_cast<const Geom_RectangularTrimmedSurface*>(g)) g = t->BasisSurface().get();
    return g;
}

// A shape's TShape and location: shapes are the same when these are.
struct ShapeKey {
    const void* tshape;
    TopLoc_Location loc;
    bool operator==(const ShapeKey& o) const { return tshape == o.tshape && loc.IsEqual(o.loc); }
};
struct ShapeKeyHash {
    std::size_t operator()(const ShapeKey& k) const {
        return std::hash<const void*>()(k.tshape) ^ static_cast<std::size_t>(k.loc.HashCode(1 << 30));
    }
};

// Ids by key in one flat table (open addressing, at most three quarters
// full): no allocation per entry, few cache misses. Its size need not be a
// power of two, so a table sized beforehand for the shape's counts holds
// them without a regrowth (which would hold the old and the new table at
// once and move every entry).
template <class Key, class Hash>
class FlatIds {
public:
    FlatIds() { clear(); }
    // Where the id of `key` is kept: 0 when `key` is new (the caller then
    // stores its id, never 0, there before the next call).
    int* find_or_add(const Key& key) {
        if (4 * (used_ + 1) > 3 * slots_.size()) resize(2 * slots_.size());
        for (std::size_t i = slot_of(key);; i = next(i)) {
            Slot& slot = slots_[i];
            if (slot.id == 0) {
                slot.key = key;
                ++used_;
                return &slot.id;
            }
            if (slot.key == key) return &slot.id;
        }
    }
    // Asks the processor for the first slot `key` would be looked up in,
    // ahead of the look-up.
    void prefetch(const Key& key) const {
        const Slot* slot = slots_.data() + slot_of(key);
#if defined(__x86_64__)
        // GCC 12 emits no instruction for a __builtin_prefetch of this address.
        asm volatile("prefetcht0 %0" : : "m"(*slot));
#else
        __builtin_prefetch(slot);
#endif
    }
    // Room for `n` entries in all.
    void reserve(std::size_t n) {
        const std::size_t want = n + n / 3 + 16;
        if (want > slots_.size()) resize(want);
    }
    // Small again: a file of many one-face bodies clears it once per body.
    void clear() {
        slots_.assign(16, Slot{});
        used_ = 0;
    }

private:
    struct Slot {
        Key key{};
        int id = 0;  // 0: free
    };
    // The top bits of the product, which depend on every bit of the hash:
    // coordinates read from single-precision files have their low 29 bits
    // zero, and any lower bits would leave them all in a few slots. The
    // mixed hash taken as a fraction of 2^64, times the size.
    std::size_t slot_of(const Key& key) const {
        const unsigned __int128 mixed = static_cast<std::uint64_t>(Hash()(key) * 0x9E3779B97F4A7C15ULL);
        return static_cast<std::size_t>((mixed * slots_.size()) >> 64);
    }
    std::size_t next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
    void resize(std::size_t size) {
        std::vector<Slot> old(size);
        old.swap(slots_);
        for (const Slot& o : old) {
            if (o.id == 0) continue;
            std::size_t i = slot_of(o.key);
            while (slots_[i].id != 0) i = next(i);
            slots_[i] = o;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

struct AddressHash {
    std::uint64_t operator()(const void* p) const { return reinterpret_cast<std::uintptr_t>(p); }
};

// The bits of three doubles: equal keys are the same numbers, written alike.
struct Triple {
    std::uint64_t x = 0, y = 0, z = 0;
    bool operator==(const Triple& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct TripleHash {
    std::uint64_t operator()(const Triple& t) const {
        std::uint64_t h = t.x * 0xC2B2AE3D27D4EB4FULL;
        h = (h ^ (h >> 31) ^ t.y) * 0x165667B19E3779F9ULL;
        return h ^ (h >> 29) ^ t.z;
    }
};
Triple triple_of(double x, double y, double z) {
    Triple t;
    std::memcpy(&t.x, &x, 8);
    std::memcpy(&t.y, &y, 8);
    std::memcpy(&t.z, &z, 8);
    return t;
}

// Ids of the vertices or edges written so far. Shapes are the same when
// their TShape and location are (orientation aside); nearly all shapes sit
// at the identity, and are found by their TShape alone.
class IdMap {
public:
    int* find_or_add(const TopoDS_Shape& s) {
        if (s.Location().IsIdentity()) return plain_.find_or_add(s.TShape().get());
        const auto [it, fresh] = located_.try_emplace(ShapeKey{s.TShape().get(), s.Location()}, 0);
        return &it->second;
    }
    // See FlatIds.
    void prefetch(const TopoDS_Shape& s) const {
        if (s.Location().IsIdentity()) plain_.prefetch(s.TShape().get());
    }
    void reserve(std::size_t n) { plain_.reserve(n); }
    void clear() {
        plain_.clear();
        located_.clear();
    }

private:
    FlatIds<const void*, AddressHash> plain_;
    std::unordered_map<ShapeKey, int, ShapeKeyHash> located_;
};

// The least and greatest tolerance among a shape's faces, edges and vertices.
struct ToleranceRange {
    double least = std::numeric_limits<double>::infinity(), greatest = -std::numeric_limits<double>::infinity();
    void add(double t) {
        least = std::min(least, t);
        greatest = std::max(greatest, t);
    }
    void add(const ToleranceRange& r) {
        least = std::min(least, r.least);
        greatest = std::max(greatest, r.greatest);
    }
};

// The uncertainty the kernel's writer declares for `shape`: its average
// tolerance (over every face, edge and vertex as an explorer meets them; the
// one value when all are equal) times 1.5, rounded down to 1, 2 or 5 times a
// power of ten. The average takes another pass over the shape, needed only
// when the tolerances differ.
double declared_uncertainty(const TopoDS_Shape& shape, const ToleranceRange& range) {
    const double average = range.least == range.greatest ? range.least : ShapeAnalysis_ShapeTolerance().Tolerance(shape, 0);
    const double t = Interface_MSG::Intervalled(average * 1.5);
    if (t == 0.0) return 1.e-07;
    // That writer prints the value with 12 digits ("1.E-07" for
    // 1.0000000000000002E-07); its reader reads back the printed value.
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.12g", t);
    return std::strtod(printed, nullptr);
}

// Entities go into a buffer that is handed to the file in large blocks.
class Part21File {
public:
    explicit Part21File(const std::string& path) : f_(std::fopen(path.c_str(), "wb")), buf_(new char[kBlock + kRoom]) {}
    ~Part21File() {
        if (f_ != nullptr) std::fclose(f_);
    }
    Part21File(const Part21File&) = delete;
    Part21File& operator=(const Part21File&) = delete;

    bool open() const { return f_ != nullptr; }

    void put(const char* s, std::size_t n) {
        if (pos_ < kBlock && n <= kBlock + kRoom - pos_) {  // nearly always
            std::memcpy(buf_.get() + pos_, s, n);
            pos_ += n;
            return;
        }
        while (n > 0) {
            if (pos_ >= kBlock) flush();
            const std::size_t k = std::min(n, kBlock + kRoom - pos_);
            std::memcpy(buf_.get() + pos_, s, k);
            pos_ += k;
            s += k;
            n -= k;
        }
    }
    void put(char c) {
        if (pos_ >= kBlock) flush();
        buf_[pos_++] = c;
    }

    // Starts entity "#n = " and returns n.
    int begin() {
        const int id = next_++;
        char* p = room();
        *p++ = '#';
        p = std::to_chars(p, p + 24, id).ptr;
        *p++ = ' ';
        *p++ = '=';
        *p++ = ' ';
        pos_ = static_cast<std::size_t>(p - buf_.get());
        return id;
    }
    void end() { put(");\n", 3); }
    void append_int(long long v) {
        char* p = room();
        pos_ = static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - buf_.get());
    }
    void ref(int id) {
        char* p = room();
        *p++ = '#';
        pos_ = static_cast<std::size_t>(std::to_chars(p, p + 24, id).ptr - buf_.get());
    }
    void real(double v) {
        if (!std::isfinite(v)) throw Refusal{"非有限数值"};
        char* p = room();
        pos_ = static_cast<std::size_t>(put_step_real(p, v) - buf_.get());
    }
    void flag(bool b) { put(b ? ".T." : ".F.", 3); }
    // A list of references, broken into lines of a few items.
    void refs(const std::vector<int>& ids) {
        put('(');
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (i > 0) {
                if (i % 12 == 0)
                    put(",\n  ", 4);
                else
                    put(',');
            }
            ref(ids[i]);
        }
        put(')');
    }

    void flush() {
        if (f_ != nullptr && pos_ > 0 && std::fwrite(buf_.get(), 1, pos_, f_) != pos_) failed_ = true;
        pos_ = 0;
    }
    // Flushes and closes; whether every byte reached the file.
    bool close() {
        flush();
        if (f_ == nullptr) return false;
        const bool ok = std::fclose(f_) == 0 && !failed_;
        f_ = nullptr;
        return ok;
    }

private:
    // The buffer is flushed once it holds kBlock bytes; kRoom more are
    // always free for one number or reference written in place.
    static constexpr std::size_t kBlock = 1 << 18, kRoom = 64;
    char* room() {
        if (pos_ >= kBlock) flush();
        return buf_.get() + pos_;
    }

    std::FILE* f_;
    std::unique_ptr<char[]> buf_;
    std::size_t pos_ = 0;
    int next_ = 1;
    bool failed_ = false;
};

// Appends text to the file: `t() += "…"`.
class Text {
public:
    explicit Text(Part21File& f) : f_(f) {}
    Text& operator+=(const char* s) {
        f_.put(s, std::strlen(s));
        return *this;
    }
    Text& operator+=(const std::string& s) {
        f_.put(s.data(), s.size());
        return *this;
    }
    Text& operator+=(char c) {
        f_.put(c);
        return *this;
    }

private:
    Part21File& f_;
};

class StepStream {
public:
    StepStream(Part21File& out, const StepFileTexts& texts) : out_(out), texts_(texts) {}

    void write(const TopoDS_Shape& shape) {
        // The products' tree: the bodies at its leaves, in the order the
        // compounds hold them.
        Node top = node(shape);
        header();
        for (Body& b : bodies_) {
            tolerances_ = ToleranceRange();
            reserve_for(b.shape);
            const Item written = body(b.shape);
            b.item = written.id;
            b.solid = written.solid;
            b.tolerances = tolerances_;
            b.uncertainty = declared_uncertainty(b.shape, tolerances_);
            vertices_.clear();
            edges_.clear();
            points_.clear();
        }
        assembly_uncertainties(top);
        products(top);
        t() += "ENDSEC;\nEND-ISO-10303-21;\n";
    }

private:
    struct Body {
        TopoDS_Shape shape;
        int item = 0;
        bool solid = false;
        ToleranceRange tolerances;  // of its faces, edges and vertices
        double uncertainty = 0.0;   // declared in the body's context
    };
    struct Product {
        int pd, prod, rep;
    };
    // A body (an index into bodies_) or an assembly, as the kernel's writer
    // tells them apart: a compound is an assembly of its shapes when, past
    // any compounds of one shape, it reaches a compound of several; else it
    // is the one body it reaches.
    struct Node {
        TopoDS_Shape shape;
        int body = -1;
        std::vector<Node> parts;
        double uncertainty = 0.0;  // of an assembly
    };

    Node node(const TopoDS_Shape& shape) {
        Node n;
        n.shape = shape;
        TopoDS_Shape reached = shape;
        while (reached.ShapeType() == TopAbs_COMPOUND && reached.TShape()->NbChildren() == 1)
            reached = TopoDS_Iterator(reached).Value();
        if (reached.ShapeType() != TopAbs_COMPOUND) {
            n.body = static_cast<int>(bodies_.size());
            bodies_.emplace_back();
            bodies_.back().shape = reached;
            return n;
        }
        if (reached.TShape()->NbChildren() == 0) throw Refusal{"空复合体"};
        for (TopoDS_Iterator it(shape); it.More(); it.Next()) n.parts.push_back(node(it.Value()));
        return n;
    }

    // Declares each assembly's uncertainty from the tolerances of all its
    // bodies; returns their range.
    ToleranceRange assembly_uncertainties(Node& n) {
        if (n.body >= 0) return bodies_[static_cast<std::size_t>(n.body)].tolerances;
        ToleranceRange all;
        for (Node& part : n.parts) all.add(assembly_uncertainties(part));
        n.uncertainty = declared_uncertainty(n.shape, all);
        return all;
    }

    Text t() { return Text(out_); }

    // Sizes the tables for a body of triangles (F faces: 3F/2 edges, about
    // F/2 vertices, their points, which the planes and lines mostly start
    // at), counting the faces without a walk; bodies of larger faces grow
    // them on the way.
    void reserve_for(const TopoDS_Shape& b) {
        std::size_t faces = 0;
        if (b.ShapeType() == TopAbs_SOLID) {
            for (TopoDS_Iterator it(b); it.More(); it.Next())
                faces += static_cast<std::size_t>(it.Value().TShape()->NbChildren());
        } else if (b.ShapeType() == TopAbs_SHELL) {
            faces = static_cast<std::size_t>(b.TShape()->NbChildren());
        }
        edges_.reserve(faces + faces / 2);
        vertices_.reserve(faces / 2 + 2);
        points_.reserve(faces / 2 + 2);
    }

    void header() {
        char stamp[32] = "";
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
        const std::string system = step_string_literal(texts_.system);
        t() += "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((" + step_string_literal(texts_.description) +
               "),'2;1');\nFILE_NAME(" + step_string_literal(texts_.file) + ",'" + stamp + "',(''),(''),\n  " +
               system + "," + system +
               ",'');\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n";
    }

    // ---- geometry ----

    // A point is written once per body for each value: a line's origin or
    // a plane's is most often a vertex's point.
    int point(const gp_Pnt& p) {
        int* known = points_.find_or_add(triple_of(p.X(), p.Y(), p.Z()));
        if (*known != 0) return *known;
        const int id = *known = out_.begin();
        t() += "CARTESIAN_POINT('',(";
        out_.real(p.X());
        t() += ',';
        out_.real(p.Y());
        t() += ',';
        out_.real(p.Z());
        t() += ')';
        out_.end();
        return id;
    }
    // Directions are seldom shared (every facet has its own normal): a
    // table of them would cost more memory than it saves time.
    int direction(const gp_Dir& d) {
        const int id = out_.begin();
        t() += "DIRECTION('',(";
        out_.real(d.X());
        t() += ',';
        out_.real(d.Y());
        t() += ',';
        out_.real(d.Z());
        t() += ')';
        out_.end();
        return id;
    }
    int placement(const gp_Pnt& origin, const gp_Dir& axis, const gp_Dir& ref) {
        const int p = point(origin), a = direction(axis), r = direction(ref);
        const int id = out_.begin();
        t() += "AXIS2_PLACEMENT_3D('',";
        out_.ref(p);
        t() += ',';
        out_.ref(a);
        t() += ',';
        out_.ref(r);
        out_.end();
        return id;
    }
    int placement(const gp_Ax2& ax) { return placement(ax.Location(), ax.Direction(), ax.XDirection()); }
    int placement(const gp_Ax3& ax) {
        if (!ax.Direct()) throw Refusal{"左手坐标系的曲面"};
        return placement(ax.Location(), ax.Direction(), ax.XDirection());
    }

    // "NAME('',#axes,r1,r2…)"
    int axes_and_reals(const char* name, int axes, std::initializer_list<double> values) {
        const int id = out_.begin();
        t() += name;
        t() += "('',";
        out_.ref(axes);
        for (double v : values) {
            t() += ',';
            out_.real(v);
        }
        out_.end();
        return id;
    }

    void real_list(const TColStd_Array1OfReal& a) {
        t() += '(';
        for (int i = a.Lower(); i <= a.Upper(); ++i) {
            if (i > a.Lower()) t() += ',';
            out_.real(a(i));
        }
        t() += ')';
    }
    void int_list(const TColStd_Array1OfInteger& a) {
        t() += '(';
        for (int i = a.Lower(); i <= a.Upper(); ++i) {
            if (i > a.Lower()) t() += ',';
            out_.append_int(a(i));
        }
        t() += ')';
    }

    int bspline_curve(Handle(Geom_BSplineCurve) c) {
        if (c->IsPeriodic()) {
            c = Handle(Geom_BSplineCurve)::DownCast(c->Copy());
            c->SetNotPeriodic();
        }
        std::vector<int> poles;
        poles.reserve(static_cast<std::size_t>(c->NbPoles()));
        for (int i = 1; i <= c->NbPoles(); ++i) poles.push_back(point(c->Pole(i)));
        TColStd_Array1OfReal knots(1, c->NbKnots());
        TColStd_Array1OfInteger mults(1, c->NbKnots());
        c->Knots(knots);
        c->Multiplicities(mults);
        const int id = out_.begin();
        const auto common = [&] {
            out_.append_int(c->Degree());
            t() += ',';
            out_.refs(poles);
            t() += ",.UNSPECIFIED.,";
            out_.flag(c->IsClosed());
            t() += ",.F.";
        };
        const auto knot_part = [&] {
            int_list(mults);
            t() += ',';
            real_list(knots);
            t() += ",.UNSPECIFIED.";
        };
        if (!c->IsRational()) {
            t() += "B_SPLINE_CURVE_WITH_KNOTS('',";
            common();
            t() += ',';
            knot_part();
            out_.end();
            return id;
        }
        t() += "( BOUNDED_CURVE() B_SPLINE_CURVE(";
        common();
        t() += ")\nB_SPLINE_CURVE_WITH_KNOTS(";
        knot_part();
        t() += ")\nCURVE() GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_CURVE(";
        TColStd_Array1OfReal w(1, c->NbPoles());
        c->Weights(w);
        real_list(w);
        t() += ")\nREPRESENTATION_ITEM('') ";
        out_.end();
        return id;
    }

    int bspline_surface(Handle(Geom_BSplineSurface) s) {
        if (s->IsUPeriodic() || s->IsVPeriodic()) {
            s = Handle(Geom_BSplineSurface)::DownCast(s->Copy());
            if (s->IsUPeriodic()) s->SetUNotPeriodic();
            if (s->IsVPeriodic()) s->SetVNotPeriodic();
        }
        const int nu = s->NbUPoles(), nv = s->NbVPoles();
        std::vector<int> poles;
        poles.reserve(static_cast<std::size_t>(nu) * static_cast<std::size_t>(nv));
        for (int i = 1; i <= nu; ++i)
            for (int j = 1; j <= nv; ++j) poles.push_back(point(s->Pole(i, j)));
        TColStd_Array1OfReal uk(1, s->NbUKnots()), vk(1, s->NbVKnots());
        TColStd_Array1OfInteger um(1, s->NbUKnots()), vm(1, s->NbVKnots());
        s->UKnots(uk);
        s->VKnots(vk);
        s->UMultiplicities(um);
        s->VMultiplicities(vm);
        const int id = out_.begin();
        const auto common = [&] {
            out_.append_int(s->UDegree());
            t() += ',';
            out_.append_int(s->VDegree());
            t() += ",(";
            for (int i = 0; i < nu; ++i) {
                if (i > 0) t() += ",\n  ";
                out_.refs(std::vector<int>(poles.begin() + static_cast<std::ptrdiff_t>(i) * nv,
                                           poles.begin() + static_cast<std::ptrdiff_t>(i + 1) * nv));
            }
            t() += "),.UNSPECIFIED.,";
            out_.flag(s->IsUClosed());
            t() += ',';
            out_.flag(s->IsVClosed());
            t() += ",.F.";
        };
        const auto knot_part = [&] {
            int_list(um);
            t() += ',';
            int_list(vm);
            t() += ',';
            real_list(uk);
            t() += ',';
            real_list(vk);
            t() += ",.UNSPECIFIED.";
        };
        if (!s->IsURational() && !s->IsVRational()) {
            t() += "B_SPLINE_SURFACE_WITH_KNOTS('',";
            common();
            t() += ',';
            knot_part();
            out_.end();
            return id;
        }
        t() += "( BOUNDED_SURFACE() B_SPLINE_SURFACE(";
        common();
        t() += ")\nB_SPLINE_SURFACE_WITH_KNOTS(";
        knot_part();
        t() += ")\nGEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_SURFACE((";
        for (int i = 1; i <= nu; ++i) {
            if (i > 1) t() += ",\n  ";
            t() += '(';
            for (int j = 1; j <= nv; ++j) {
                if (j > 1) t() += ',';
                out_.real(s->Weight(i, j));
            }
            t() += ')';
        }
        t() += "))\nREPRESENTATION_ITEM('') SURFACE() ";
        out_.end();
        return id;
    }

    // A torus whose minor radius exceeds its major one crosses itself on
    // its axis: the outer part (an apple, where R + r cos v >= 0) and the
    // inner one (a lemon) meet there. The file names the torus for what it
    // is, with the part the face lies on, judged at the middle of its v
    // range; readers that know one kind of torus only read it as the same
    // surface.
    int spindle_torus(const TopoDS_Face& forward, const Geom_ToroidalSurface& c) {
        double u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;
        BRepTools::UVBounds(forward, u0, u1, v0, v1);
        const bool outer = c.MajorRadius() + c.MinorRadius() * std::cos(0.5 * (v0 + v1)) >= 0.0;
        const int a = placement(c.Position());
        const int id = out_.begin();
        t() += "DEGENERATE_TOROIDAL_SURFACE('',";
        out_.ref(a);
        t() += ',';
        out_.real(c.MajorRadius());
        t() += ',';
        out_.real(c.MinorRadius());
        t() += ',';
        out_.flag(outer);
        out_.end();
        return id;
    }

    int surface(const TopoDS_Face& forward) {
        Handle(Geom_Surface) moved;
        const Geom_Surface* s = written_surface(forward, moved);
        if (s == nullptr) throw Refusal{"面没有曲面"};
        if (auto p = as<Geom_Plane>(s)) {
            const int a = placement(p->Position());
            const int id = out_.begin();
            t() += "PLANE('',";
            out_.ref(a);
            out_.end();
            return id;
        }
        if (auto c = dynamic_cast<const Geom_CylindricalSurface*>(s))
            return axes_and_reals("CYLINDRICAL_SURFACE", placement(c->Position()), {c->Radius()});
        if (auto c = dynamic_cast<const Geom_ConicalSurface*>(s)) {
            if (c->SemiAngle() < 0.0) throw Refusal{"半锥角为负的锥面"};
            return axes_and_reals("CONICAL_SURFACE", placement(c->Position()), {c->RefRadius(), c->SemiAngle()});
        }
        if (auto c = dynamic_cast<const Geom_SphericalSurface*>(s))
            return axes_and_reals("SPHERICAL_SURFACE", placement(c->Position()), {c->Radius()});
        if (auto c = dynamic_cast<const Geom_ToroidalSurface*>(s)) {
            if (c->MajorRadius() < c->MinorRadius()) return spindle_torus(forward, *c);
            return axes_and_reals("TOROIDAL_SURFACE", placement(c->Position()), {c->MajorRadius(), c->MinorRadius()});
        }
        if (auto b = dynamic_cast<const Geom_BSplineSurface*>(s))
            return bspline_surface(Handle(Geom_BSplineSurface)(const_cast<Geom_BSplineSurface*>(b)));
        throw Refusal{std::string("曲面类型 ") + s->DynamicType()->Name()};
    }

    int line(const Geom_Line& l) {
        const int p = point(l.Position().Location());
        const int d = direction(l.Position().Direction());
        const int v = out_.begin();
        t() += "VECTOR('',";
        out_.ref(d);
        t() += ",1.";
        out_.end();
        const int id = out_.begin();
        t() += "LINE('',";
        out_.ref(p);
        t() += ',';
        out_.ref(v);
        out_.end();
        return id;
    }

    int curve(const TopoDS_Edge& edge) {
        TopLoc_Location loc;
        double first = 0.0, last = 0.0;
        const Handle(Geom_Curve)& own = BRep_Tool::Curve(edge, loc, first, last);
        if (own.IsNull()) throw Refusal{"边没有三维曲线"};
        // As for surfaces: a handle of its own only for a moved curve.
        Handle(Geom_Curve) moved;
        const Geom_Curve* c = own.get();
        if (!loc.IsIdentity()) {
            moved = Handle(Geom_Curve)::DownCast(own->Transformed(loc.Transformation()));
            c = moved.get();
        }
        if (typeid(*c) == typeid(Geom_Line)) return line(static_cast<const Geom_Line&>(*c));
        if (auto tc = dynamic_cast<const Geom_TrimmedCurve*>(c)) {
            c = tc->BasisCurve().get();
            if (c->IsKind(STANDARD_TYPE(Geom_BSplineCurve))) throw Refusal{"裁剪的B样条曲线"};
        }
        if (auto l = dynamic_cast<const Geom_Line*>(c)) return line(*l);
        if (auto ci = dynamic_cast<const Geom_Circle*>(c))
            return axes_and_reals("CIRCLE", placement(ci->Position()), {ci->Radius()});
        if (auto el = dynamic_cast<const Geom_Ellipse*>(c))
            return axes_and_reals("ELLIPSE", placement(el->Position()), {el->MajorRadius(), el->MinorRadius()});
        // A cone cut along its axis; the edge is trimmed by its vertices, so
        // the two parametrisations need not agree.
        if (auto h = dynamic_cast<const Geom_Hyperbola*>(c))
            return axes_and_reals("HYPERBOLA", placement(h->Position()), {h->MajorRadius(), h->MinorRadius()});
        if (auto pa = dynamic_cast<const Geom_Parabola*>(c))
            return axes_and_reals("PARABOLA", placement(pa->Position()), {pa->Focal()});
        if (auto b = dynamic_cast<const Geom_BSplineCurve*>(c))
            return bspline_curve(Handle(Geom_BSplineCurve)(const_cast<Geom_BSplineCurve*>(b)));
        throw Refusal{std::string("曲线类型 ") + c->DynamicType()->Name()};
    }

    // ---- topology ----

    int vertex(const TopoDS_Vertex& v) {
        int* known = vertices_.find_or_add(v);
        if (*known != 0) return *known;
        const int p = point(BRep_Tool::Pnt(v));
        const int id = out_.begin();
        t() += "VERTEX_POINT('',";
        out_.ref(p);
        out_.end();
        *known = id;
        return id;
    }

    // An edge from `v1` to `v2` along its curve.
    int edge(const TopoDS_Edge& e, const TopoDS_Vertex& v1, const TopoDS_Vertex& v2) {
        int* known = edges_.find_or_add(e);
        if (*known != 0) return *known;
        if (v1.IsNull() || v2.IsNull()) throw Refusal{"边缺少端点"};
        const int a = vertex(v1), b = vertex(v2), c = curve(e);
        const int id = out_.begin();
        t() += "EDGE_CURVE('',";
        out_.ref(a);
        t() += ',';
        out_.ref(b);
        t() += ',';
        out_.ref(c);
        t() += ",.T.";
        out_.end();
        *known = id;
        return id;
    }

    // An edge of a wire, with its vertices in the order the wire runs it.
    struct WireEdge {
        TopoDS_Edge edge;
        TopoDS_Vertex first, last;
    };

    void take(const TopoDS_Edge& e) {
        wire_edges_.push_back({e, TopoDS_Vertex(), TopoDS_Vertex()});
        WireEdge& w = wire_edges_.back();
        TopExp::Vertices(e, w.first, w.last, Standard_True);
        // The edge's slot, and its vertices' for an edge not written yet,
        // are fetched while the rest of the wire is read.
        edges_.prefetch(e);
        if (!w.first.IsNull()) vertices_.prefetch(w.first);
        if (!w.last.IsNull()) vertices_.prefetch(w.last);
        tolerances_.add(BRep_Tool::Tolerance(e));
        const int ends = !w.first.IsNull() + !w.last.IsNull();
        if (e.TShape()->NbChildren() == ends) {
            if (!w.first.IsNull()) tolerances_.add(BRep_Tool::Tolerance(w.first));
            if (!w.last.IsNull()) tolerances_.add(BRep_Tool::Tolerance(w.last));
        } else {  // also internal or external vertices
            for (TopoDS_Iterator it(e); it.More(); it.Next())
                if (it.Value().ShapeType() == TopAbs_VERTEX)
                    tolerances_.add(BRep_Tool::Tolerance(TopoDS::Vertex(it.Value())));
        }
        if (!BRep_Tool::Degenerated(e)) real_.push_back(wire_edges_.size() - 1);
    }

    bool chained() const {
        const std::size_t n = wire_edges_.size();
        for (std::size_t i = 0; i < n; ++i) {
            const TopoDS_Vertex& end = wire_edges_[i].last;
            const TopoDS_Vertex& next = wire_edges_[(i + 1) % n].first;
            if (end.IsNull() || next.IsNull() || !end.IsSame(next)) return false;
        }
        return true;
    }

    // The loop of one wire of a forward face, its edges in the wire's order.
    int loop(const TopoDS_Wire& wire) {
        wire_edges_.clear();
        real_.clear();
        for (TopoDS_Iterator it(wire.Oriented(TopAbs_FORWARD)); it.More(); it.Next()) {
            if (it.Value().ShapeType() != TopAbs_EDGE) throw Refusal{"环中有边以外的元素"};
            const TopAbs_Orientation o = it.Value().Orientation();
            if (o != TopAbs_FORWARD && o != TopAbs_REVERSED) throw Refusal{"内部或外部边"};
            take(TopoDS::Edge(it.Value()));
        }
        if (wire_edges_.empty()) throw Refusal{"空环"};
        // Edges that do not follow each other are put in order as the
        // kernel's writer does.
        if (!chained()) {
            wire_edges_.clear();
            real_.clear();
            ShapeFix_Wire fix;
            fix.Load(TopoDS::Wire(wire.Oriented(TopAbs_FORWARD)));
            fix.FixReorder();
            const Handle(ShapeExtend_WireData) data = fix.WireData();
            for (int i = 1; i <= data->NbEdges(); ++i) take(data->Edge(i));
        }
        const std::size_t nb = real_.size();
        if (nb == 0) throw Refusal{"环只有退化边"};
        const auto real = [&](std::size_t k) -> const WireEdge& { return wire_edges_[real_[k]]; };
        // A wire that is one seam gone round both ways (a whole sphere) is a
        // vertex loop.
        if (nb % 2 == 0) {
            std::size_t ie = 0;
            while (ie + 1 < nb && !real(ie).edge.IsSame(real(ie + 1).edge)) ++ie;
            if (ie + 1 < nb) {
                // The edges from the one after `ie` round to `ie`.
                const auto r = [&](std::size_t k) -> const WireEdge& { return real((ie + 1 + k) % nb); };
                bool palindrome = true;
                for (std::size_t j = nb / 2 + 1; j <= nb && palindrome; ++j)
                    palindrome = r(j - 1).edge.IsSame(r(nb - j).edge);
                if (palindrome) {
                    const int v = vertex(r(0).first);
                    const int id = out_.begin();
                    t() += "VERTEX_LOOP('',";
                    out_.ref(v);
                    out_.end();
                    return id;
                }
            }
        }
        std::vector<std::pair<int, bool>>& oriented = oriented_;
        oriented.clear();
        for (std::size_t k = 0; k < nb; ++k) {
            const WireEdge& w = real(k);
            const bool forward = w.edge.Orientation() == TopAbs_FORWARD;
            oriented.emplace_back(forward ? edge(w.edge, w.first, w.last) : edge(w.edge, w.last, w.first), forward);
        }
        std::vector<int>& ids = ids_;
        ids.clear();
        for (const auto& [e, forward] : oriented) {
            const int id = out_.begin();
            t() += "ORIENTED_EDGE('',*,*,";
            out_.ref(e);
            t() += ',';
            out_.flag(forward);
            out_.end();
            ids.push_back(id);
        }
        const int id = out_.begin();
        t() += "EDGE_LOOP('',";
        out_.refs(ids);
        out_.end();
        return id;
    }

    int face(const TopoDS_Face& f) {
        const TopAbs_Orientation o = f.Orientation();
        if (o != TopAbs_FORWARD && o != TopAbs_REVERSED) throw Refusal{"内部或外部面"};
        const TopoDS_Face forward = TopoDS::Face(f.Oriented(TopAbs_FORWARD));
        if (forward.TShape()->NbChildren() > 1 && wires_share_vertex(forward))
            throw Refusal{"面的多个环共用顶点"};
        const bool reversed = o == TopAbs_REVERSED;
        tolerances_.add(BRep_Tool::Tolerance(forward));
        std::vector<int>& bounds = bounds_;
        bounds.clear();
        for (TopoDS_Iterator it(forward); it.More(); it.Next()) {
            if (it.Value().ShapeType() != TopAbs_WIRE) throw Refusal{"面中有环以外的元素"};
            const TopAbs_Orientation wo = it.Value().Orientation();
            if (wo != TopAbs_FORWARD && wo != TopAbs_REVERSED) throw Refusal{"内部或外部环"};
            const int l = loop(TopoDS::Wire(it.Value()));
            const int id = out_.begin();
            t() += "FACE_BOUND('',";
            out_.ref(l);
            t() += ',';
            out_.flag((wo == TopAbs_FORWARD) != reversed);
            out_.end();
            bounds.push_back(id);
        }
        if (bounds.empty()) throw Refusal{"面没有环"};
        const int s = surface(forward);
        const int id = out_.begin();
        t() += "ADVANCED_FACE('',";
        out_.refs(bounds);
        t() += ',';
        out_.ref(s);
        t() += ',';
        out_.flag(!reversed);
        out_.end();
        return id;
    }

    // The shell of a solid is closed whatever its flag says.
    int shell(const TopoDS_Shape& sh, bool of_solid = false) {
        std::vector<int> faces;
        for (TopoDS_Iterator it(sh); it.More(); it.Next()) {
            if (it.Value().ShapeType() != TopAbs_FACE) throw Refusal{"壳中有面以外的元素"};
            faces.push_back(face(TopoDS::Face(it.Value())));
        }
        if (faces.empty()) throw Refusal{"空壳"};
        const int id = out_.begin();
        t() += of_solid || sh.Closed() ? "CLOSED_SHELL(''," : "OPEN_SHELL('',";
        out_.refs(faces);
        out_.end();
        return id;
    }

    // A body's representation item, and whether it is a solid.
    struct Item {
        int id;
        bool solid;
    };
    Item body(const TopoDS_Shape& b) {
        switch (b.ShapeType()) {
            case TopAbs_SOLID: {
                TopoDS_Shape only;
                int n = 0;
                for (TopoDS_Iterator it(b); it.More(); it.Next(), ++n) only = it.Value();
                if (n != 1 || only.ShapeType() != TopAbs_SHELL) throw Refusal{"实体不是单个壳"};
                const int s = shell(only, true);
                const int id = out_.begin();
                t() += "MANIFOLD_SOLID_BREP('',";
                out_.ref(s);
                out_.end();
                return {id, true};
            }
            case TopAbs_SHELL:
            case TopAbs_FACE: {
                int s;
                if (b.ShapeType() == TopAbs_SHELL) {
                    s = shell(b);
                } else {
                    const int f = face(TopoDS::Face(b));
                    s = out_.begin();
                    t() += "OPEN_SHELL('',";
                    out_.refs({f});
                    out_.end();
                }
                const int id = out_.begin();
                t() += "SHELL_BASED_SURFACE_MODEL('',";
                out_.refs({s});
                out_.end();
                return {id, false};
            }
            default:
                throw Refusal{"既非实体、壳也非面的形体"};
        }
    }

    // ---- product structure ----

    int length_unit() {
        const auto si = [&](const char* prefix) {
            const int id = out_.begin();
            t() += "( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(";
            t() += prefix;
            t() += ",.METRE.) ";
            out_.end();
            return id;
        };
        const auto converted = [&](const char* name, double mm) {
            const int dims = out_.begin();
            t() += "DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.";
            out_.end();
            const int milli = si(".MILLI.");
            const int measure = out_.begin();
            t() += "LENGTH_MEASURE_WITH_UNIT(";
            out_.real(mm);
            t() += ',';
            out_.ref(milli);
            out_.end();
            const int id = out_.begin();
            t() += "( CONVERSION_BASED_UNIT('";
            t() += name;
            t() += "',";
            out_.ref(measure);
            t() += ") LENGTH_UNIT() NAMED_UNIT(";
            out_.ref(dims);
            t() += ") ";
            out_.end();
            return id;
        };
        switch (texts_.unit) {
            case LengthUnit::Centimetre: return si(".CENTI.");
            case LengthUnit::Metre: return si("$");
            case LengthUnit::Inch: return converted("INCH", 25.4);
            case LengthUnit::Foot: return converted("FOOT", 304.8);
            case LengthUnit::Millimetre: break;
        }
        return si(".MILLI.");
    }

    int context(double uncertainty_value) {
        const int len = length_unit();
        int angle = out_.begin();
        t() += "( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) ";
        out_.end();
        const int solid_angle = out_.begin();
        t() += "( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() ";
        out_.end();
        const int uncertainty = out_.begin();
        t() += "UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(";
        out_.real(uncertainty_value);
        t() += "),";
        out_.ref(len);
        t() += ",\n  'distance_accuracy_value','confusion accuracy'";
        out_.end();
        const int id = out_.begin();
        t() += "( GEOMETRIC_REPRESENTATION_CONTEXT(3)\nGLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT(";
        out_.refs({uncertainty});
        t() += ")\nGLOBAL_UNIT_ASSIGNED_CONTEXT(";
        out_.refs({len, angle, solid_angle});
        t() += ") REPRESENTATION_CONTEXT('Context #1',\n  '3D Context with UNIT and UNCERTAINTY') ";
        out_.end();
        return id;
    }

    Product product(const std::string& name, const char* rep_type, const std::vector<int>& items, double uncertainty) {
        const int ctx = context(uncertainty);
        const int rep = out_.begin();
        t() += rep_type;
        t() += "('',";
        out_.refs(items);
        t() += ',';
        out_.ref(ctx);
        out_.end();
        const int pc = out_.begin();
        t() += "PRODUCT_CONTEXT('',";
        out_.ref(app_context_);
        t() += ",'mechanical'";
        out_.end();
        const std::string literal = step_string_literal(name);
        const int prod = out_.begin();
        t() += "PRODUCT(" + literal + "," + literal + ",'',";
        out_.refs({pc});
        out_.end();
        const int pdf = out_.begin();
        t() += "PRODUCT_DEFINITION_FORMATION('','',";
        out_.ref(prod);
        out_.end();
        const int pdc = out_.begin();
        t() += "PRODUCT_DEFINITION_CONTEXT('part definition',";
        out_.ref(app_context_);
        t() += ",'design'";
        out_.end();
        const int pd = out_.begin();
        t() += "PRODUCT_DEFINITION('design','',";
        out_.ref(pdf);
        t() += ',';
        out_.ref(pdc);
        out_.end();
        const int pds = out_.begin();
        t() += "PRODUCT_DEFINITION_SHAPE('','',";
        out_.ref(pd);
        out_.end();
        out_.begin();
        t() += "SHAPE_DEFINITION_REPRESENTATION(";
        out_.ref(pds);
        t() += ',';
        out_.ref(rep);
        out_.end();
        out_.begin();
        t() += "PRODUCT_RELATED_PRODUCT_CATEGORY('part',$,";
        out_.refs({prod});
        out_.end();
        return {pd, prod, rep};
    }

    static const char* rep_type(const Body& b) {
        return b.solid ? "ADVANCED_BREP_SHAPE_REPRESENTATION" : "MANIFOLD_SURFACE_SHAPE_REPRESENTATION";
    }

    void products(const Node& top) {
        app_context_ = out_.begin();
        t() += "APPLICATION_CONTEXT(\n  'core data for automotive mechanical design processes'";
        out_.end();
        out_.begin();
        t() += "APPLICATION_PROTOCOL_DEFINITION('international standard',\n  'automotive_design',2000,";
        out_.ref(app_context_);
        out_.end();
        origin_ = placement(gp::Origin(), gp::DZ(), gp::DX());
        if (top.body >= 0) {
            const Body& b = bodies_[static_cast<std::size_t>(top.body)];
            product(texts_.part, rep_type(b), {origin_, b.item}, b.uncertainty);
            return;
        }
        assembly(top, texts_.part);
    }

    // An assembly's product, then each part's, numbered as they come
    // (depth first, an assembly before its own parts): the k-th is
    // "<part>_k", used by occurrence k.
    Product assembly(const Node& n, const std::string& name) {
        std::vector<int> items{origin_};
        for (std::size_t k = 0; k < n.parts.size(); ++k) items.push_back(placement(gp::Origin(), gp::DZ(), gp::DX()));
        const Product me = product(name, "SHAPE_REPRESENTATION", items, n.uncertainty);
        for (std::size_t k = 0; k < n.parts.size(); ++k) {
            const Node& part = n.parts[k];
            const std::string serial = std::to_string(++occurrences_);
            const std::string part_name = texts_.part + "_" + serial;
            Product p;
            if (part.body >= 0) {
                const Body& b = bodies_[static_cast<std::size_t>(part.body)];
                p = product(part_name, rep_type(b), {origin_, b.item}, b.uncertainty);
            } else {
                p = assembly(part, part_name);
            }
            const int idt = out_.begin();
            t() += "ITEM_DEFINED_TRANSFORMATION('','',";
            out_.ref(origin_);
            t() += ',';
            out_.ref(items[k + 1]);
            out_.end();
            const int rr = out_.begin();
            t() += "( REPRESENTATION_RELATIONSHIP('','',";
            out_.ref(p.rep);
            t() += ',';
            out_.ref(me.rep);
            t() += ")\nREPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(";
            out_.ref(idt);
            t() += ")\nSHAPE_REPRESENTATION_RELATIONSHIP() ";
            out_.end();
            const int nauo = out_.begin();
            t() += "NEXT_ASSEMBLY_USAGE_OCCURRENCE('" + serial + "'," + step_string_literal(part_name) + ",'',";
            out_.ref(me.pd);
            t() += ',';
            out_.ref(p.pd);
            t() += ",$";
            out_.end();
            const int pds = out_.begin();
            t() += "PRODUCT_DEFINITION_SHAPE('Placement','Placement of an item',";
            out_.ref(nauo);
            out_.end();
            out_.begin();
            t() += "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(";
            out_.ref(rr);
            t() += ',';
            out_.ref(pds);
            out_.end();
        }
        return me;
    }

    Part21File& out_;
    const StepFileTexts& texts_;
    IdMap vertices_, edges_;
    ToleranceRange tolerances_;  // of the body being written
    FlatIds<Triple, TripleHash> points_;
    // Scratch lists of one wire or face, kept to spare allocations.
    std::vector<WireEdge> wire_edges_;
    std::vector<std::size_t> real_;  // the edges of wire_edges_ that are not degenerated
    std::vector<std::pair<int, bool>> oriented_;
    std::vector<int> ids_, bounds_;
    std::vector<Body> bodies_;
    int app_context_ = 0, origin_ = 0;
    int occurrences_ = 0;  // parts of assemblies numbered so far
};

}  // namespace

bool kernel_step_reworks_face(const TopoDS_Face& face) {
    TopLoc_Location loc;
    Handle(Geom_Surface) s = BRep_Tool::Surface(face, loc);
    while (auto trimmed = Handle(Geom_RectangularTrimmedSurface)::DownCast(s)) s = trimmed->BasisSurface();
    const auto es = Handle(Geom_ElementarySurface)::DownCast(s);
    if (!es.IsNull()) {
        const gp_Trsf t = loc.Transformation();
        const bool mirrored = t.IsNegative() != (t.VectorialPart().Determinant() < 0.0);
        if (mirrored == es->Position().Direct()) return true;
        const auto cone = Handle(Geom_ConicalSurface)::DownCast(es);
        if (!cone.IsNull() && cone->SemiAngle() < 0.0) return true;
    }
    return wires_share_vertex(face);
}

StepStreamResult write_step_stream(const TopoDS_Shape& shape, const std::string& path, const StepFileTexts& texts) {
    StepStreamResult result;
    if (shape.IsNull()) {
        result.refusal = "空形状";
        return result;
    }
    Part21File out(path);
    if (!out.open()) return result;
    std::string refusal;
    const auto failure = guarded([&] {
        try {
            StepStream(out, texts).write(shape);
        } catch (const Refusal& r) {
            refusal = r.why;
        }
    });
    if (failure && failure->kind == "MemoryError") throw std::bad_alloc();
    if (!refusal.empty() || failure) {
        result.refusal = !refusal.empty() ? refusal : "读取形状时内核出错";
        return result;
    }
    result.written = out.close();
    return result;
}

}  // namespace corvane
