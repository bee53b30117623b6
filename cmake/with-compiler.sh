#!/bin/sh
# Runs one of CMake's compile or link commands with another compiler (a compiler launcher):
#   with-compiler.sh COMPILER CMAKES-COMPILER ARGS...   runs COMPILER ARGS...
compiler=$1
shift 2
exec "$compiler" "$@"
