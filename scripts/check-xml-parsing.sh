#!/bin/bash
# Fails when product code hands text to the framework's XML parser other than
# through SafeXml, which refuses what the parser cannot take safely (texts on
# which it loops for ever or reads past the end). Comments count as well: a
# call that is commented out today is back tomorrow.
set -euo pipefail
cd "$(dirname "$0")/.."

found=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.mm' \
            'parseXML|XmlDocument|getXmlValue' engine ui tools widgets standalone platform \
        | grep -vE '^engine/SafeXml\.(cpp|h):' || true)

if [ -n "$found" ]; then
    echo "XML parsed outside SafeXml (use SafeXml::parse or SafeXml::parseFile):"
    echo "$found"
    exit 1
fi
echo "XML parsing: only through SafeXml"
