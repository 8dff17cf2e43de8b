// The library's version text: the catalogue's answer to query (0, 2), and what
// the tools print for --version.
#pragma once

constexpr const char* VersionText = "Tesk-for-Gams Extrinsic Functions Package Version 1.2";
