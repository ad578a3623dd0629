#!/usr/bin/env bash
# Package installation: runs extract_bench (the update window's RUN against `unzip -o` over the
# same package; see bench/extract/ExtractBench.cpp) and draws the times of every round and
# their medians into a PNG (bench/extract/plot.py), captioned with date and load.
#
#   bench/extract/run.sh BUILD_FOLDER [--runs N] [--files N] [--file-kb KB] [--folder PATH] [--plot FILE.png]
#
# The plot goes to BUILD_FOLDER/bench/extract/extract.png unless --plot names another file.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../benchlib.sh"
bench_program_run extract extract_bench "${1:?usage: run.sh BUILD_FOLDER [--runs N] [--files N] [--file-kb KB] [--folder PATH] [--plot FILE.png]}" "${@:2}"
