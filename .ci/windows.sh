#!/bin/bash
# Builds the module for 32-bit and 64-bit Windows with MinGW-w64 and checks
# under Wine that both DLLs give the same bits as the Linux module.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/.ci/packages.sh" windows

bash "$root/tests/windows/run.sh"
