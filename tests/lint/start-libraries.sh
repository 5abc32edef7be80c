#!/bin/sh
# The program links none of the large libraries its loadable modules bring
# (text recognition, PDF, speech, image classification, the microphone):
# they load on first use, not at start-up. Lists each one found.
# Usage: start-libraries.sh <program>
program="$1"
found=$(readelf -d "$program" | grep NEEDED | grep -E 'tesseract|lept|poppler|pocketsphinx|sphinxbase|opencv|gdal|Qt6Multimedia|gomp')
if [ -n "$found" ]; then
  echo "$program links libraries that belong in a module:"
  echo "$found"
  exit 1
fi
for module in ocr pdf speech vision audio; do
  if [ ! -f "$(dirname "$program")/libtarnbolt-$module.so" ]; then
    echo "the module libtarnbolt-$module.so is not beside $program"
    exit 1
  fi
done
