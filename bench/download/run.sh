#!/usr/bin/env bash
# Download throughput: runs download_bench (the updater's download job against curl, both
# sizes, from nginx on 127.0.0.1; see bench/download/DownloadBench.cpp) and draws the
# throughput per size into a PNG (bench/download/plot.py), captioned with date and load.
#
#   bench/download/run.sh BUILD_FOLDER [--runs N] [--size MB] [--plot FILE.png]
#
# The plot goes to BUILD_FOLDER/bench/download/download.png unless --plot names another file.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../benchlib.sh"
bench_program_run download download_bench "${1:?usage: run.sh BUILD_FOLDER [--runs N] [--size MB] [--plot FILE.png]}" "${@:2}"
