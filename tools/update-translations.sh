#!/bin/bash
# Brings the three translation files in step with the sources (new texts join unfinished, gone
# ones are dropped); the translations themselves are written into the .ts files by hand.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
for language in en zh twn; do
    lupdate -locations none -no-obsolete -disable-heuristic similartext -disable-heuristic sametext -disable-heuristic number -extensions cpp,h,ui app/core app/ui app/update \
        -ts "app/ui/translations/tr_${language}.ts"
done
