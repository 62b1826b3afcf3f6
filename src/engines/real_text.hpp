#pragma once

// The one text form of floating-point values, shared by the grid, the CLI, CSV and every
// engine: the shortest decimal that reads back to the same value, laid out as PostgreSQL's
// float8 output does (psql prints the same): plain notation for decimal exponents -4 … 14,
// otherwise "1e-10", "1.5e+308" (the exponent signed, at least two digits); "NaN",
// "Infinity", "-Infinity". MariaDB's client prints the same digits; sqlite3 writes 15
// significant digits and "1.0e-10".

#include <string>

namespace dbc {

// Shortest round-trip digits in the layout above; integral values carry no decimal point
// ("3", "-0", "1e+15").
std::string shortest_real_text(double value);
// The same for a single-precision value: the shortest digits that read back to that float
// (0.1f reads "0.1", not 0.10000000149011612), in the layout of PostgreSQL's float4 output,
// whose plain notation stops at exponent 5 ("1e+06", "1.234567e+06").
std::string shortest_real_text(float value);

// The double whose shortest text is the float's shortest text: what a single-precision value
// becomes in a cell, so that it displays with its own digits (0.1f → 0.1). Order-preserving
// among floats, and NaN and the infinities stay what they are.
double widen_float(float value);

} // namespace dbc
