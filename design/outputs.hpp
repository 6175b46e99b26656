// The design as data: one CSV row per designed pipe, and one JSON document
// with the rainfall basis, the subsystems and the end of the run.
#pragma once

#include <string>

#include "design/record.hpp"

namespace nimbo::design {

// The note a pipe gets when no standard size carries its flow.
inline constexpr std::string_view kAboveStandardSizes = "above the standard sizes";

// Header row, then one row per designed pipe; CR LF line ends (RFC 4180).
std::string csv_document(const DesignRecord& record);

// The JSON document described in the README.
std::string json_document(const DesignRecord& record);

}  // namespace nimbo::design
