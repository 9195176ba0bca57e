/*
 * Measures a shape's signed volume through OpenCASCADE's global properties, where Mass() holds the
 * volume.
 */
#include "core/brep/shape_volume.h"

#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>

namespace corvane {

double _shape_volume(const TopoDS_Shape& shape) {
    GProp_GProps props;
    BRepGProp::VolumeProperties(shape, props);
    return props.Mass();
}

}  // namespace corvane
