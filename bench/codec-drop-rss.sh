#!/bin/bash
# Resident memory left by SpeechCodecs dropped without close(): the cleaner frees them.
# Usage: bench/codec-drop-rss.sh [BUILD_DIR] [COUNT]
set -euo pipefail
build=${1:-build}
count=${2:-30000}
java -cp "$build/java/nativeaudio.jar" "$(dirname "$0")/CodecDropRss.java" "$count"
