#!/bin/sh
# Views take their colours from the design kit (Brand, Theme, DesignKit and
# Brand.tint for a tinted colour); a raw Qt.rgba/hsla/hsva colour in a view
# fails this check. The design kit's own folder is exempt.
root="$1"
found=$(grep -rnE 'Qt\.(rgba|hsla|hsva)\(' "$root/src" --include='*.qml' | grep -v "^$root/src/tarnbolt/designkit/")
if [ -n "$found" ]; then
  echo "Raw colours in views (use a design kit colour or Brand.tint):"
  echo "$found"
  exit 1
fi
