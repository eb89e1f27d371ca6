#!/usr/bin/env bash
# Renders the hicolor PNG sizes from the scalable icon; run after changing the SVG and commit
# the PNGs, so the build needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    mkdir -p "hicolor/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" org.example.lucen.svg -o "hicolor/${size}x${size}/org.example.lucen.png"
done
