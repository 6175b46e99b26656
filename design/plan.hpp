// The plan of each subsystem as one SVG drawing: manholes as labelled
// nodes, pipes laid out by level from the farthest (left) to the outfall
// (right), line width by diameter, colour by how the pipe fares.
#pragma once

#include <string>
#include <string_view>

#include "design/record.hpp"

namespace nimbo::design {

std::string svg_document(const DesignRecord& record);

// How a pipe fares: capacity ratio (peak flow over capacity) at most 1,
// above 1 and resized to a standard size, above 1 with no standard size
// large enough; or not reached by the design before the run stopped.
enum class Fare { Fits, Resized, AboveStandardSizes, NotDesigned };
std::string_view fare_class(Fare fare);  // the class name of its drawing

// The advance width, in px, of a line of text in the drawing's sans-serif
// at `font_px`, measured on DejaVu Sans and rounded up: labels are placed,
// and left out where they would overlap, by these widths.
double text_width(std::string_view text, double font_px);

}  // namespace nimbo::design
