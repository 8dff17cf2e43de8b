// Shared by the fuzz targets: a private directory that holds the input files,
// the coldstart run in it, evaluations at points derived from the loaded data,
// and the check that a stop is one clear line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/report.h"

namespace tesk {

// Makes a private temporary directory the current directory, once per process
// (removed at exit), and writes name with the given bytes there.
void WriteInput(const std::string& name, const std::string& bytes);
// The bytes of a file of the examples directory.
std::string ExampleFile(const std::string& name);
// Removes name from the private directory, so that "not found" is reachable.
void RemoveInput(const std::string& name);

// Aborts (a finding) when a stop is not one short line beginning "[TESK] "
// without control bytes.
void CheckStop(const FatalStop& stop);
// Aborts (a finding) when a call fault is not of kind 1 or 4 with a message of
// one line without the "[TESK] " prefix.
void CheckCallFault(int kind, const std::string& message);
// Aborts with the reason: a finding.
[[noreturn]] void Finding(const std::string& reason);

// Runs the coldstart in the private directory; false after a (checked) stop.
bool ColdstartHere();

// Points at which to evaluate one axis: its knots' ends, the middle of its
// first cell, points beyond both ends, and +-1e12; only values inside
// |a| <= 1e12.
std::vector<double> AxisPoints(const double* knots, int count);

// Evaluates every prepared function through its glue routine, as the entry
// frame would call it, and every FUNSTAT task. A stop in an evaluation is a
// finding; a call fault is checked.
void EvaluatePreparedFunctions();

// Splits bytes at every occurrence of separator.
std::vector<std::string> Sections(const uint8_t* data, size_t size, const std::string& separator);

}  // namespace tesk
