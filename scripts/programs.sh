#!/bin/sh
# Prints the firmware programs, one a line, from the build's own list
# (cmake/programs.cmake): what a script loops over.
#   scripts/programs.sh
set -e
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
usage_no_arguments programs "$@"
exec cmake -P cmake/programs.cmake
